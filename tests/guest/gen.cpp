// SPDX-License-Identifier: MIT
#include "gen.h"

#include <stdio.h>

#include <algorithm>

#include "walk.h"

// Encodes the signal byte by byte as little-endian, the left sample before the right, so the
// host's byte order does not matter, writes it in blocks of at most 4096 frames, and counts a
// failing fclose as a failed write.
bool write_signal(const char *path, uint32_t first, uint32_t count)
{
	unsigned char bytes[4096 * sizeof(frame)];
	FILE *file = fopen(path, "wb");
	bool written = true;

	if (file == NULL) {
		perror(path);
		return false;
	}
	for (uint32_t done = 0; done < count && written;) {
		uint32_t n = std::min(count - done, (uint32_t)4096);
		for (uint32_t i = 0; i < n; i++) {
			frame f = signal_frame(first + done + i);
			for (int b = 0; b < 4; b++) {
				bytes[i * 8 + b] = f.left >> (8 * b);
				bytes[i * 8 + 4 + b] = f.right >> (8 * b);
			}
		}
		written = fwrite(bytes, sizeof(frame), n, file) == n;
		done += n;
	}
	if (fclose(file) != 0 || !written) {
		perror(path);
		return false;
	}
	return true;
}
