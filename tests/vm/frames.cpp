// SPDX-License-Identifier: MIT
/*
 * frames: makes and finds test signals for the loopback tests.
 *
 *   frames gen COUNT FILE       COUNT stereo S32_LE frames, each one distinct
 *                               and none silent
 *   frames match SIGNAL CAPTURE where the signal shows up in the capture
 *   frames place SIGNAL CAPTURE which frames differ when the capture holds
 *                               the signal from its first sound on
 *
 * match prints "lead L offset K run N rest R": L silent frames open the
 * capture, its first sound is frame K of the signal (-1: not in it), N
 * frames from there on match the signal in order, and R frames after that
 * run are not silent.  A capture of the whole signal after a silent start
 * reads "offset 0 run <COUNT> rest 0".
 *
 * place prints "lead L differ RANGES rest R": RANGES lists the signal frames
 * that did not arrive in place as FIRST-LAST:zero (silent instead) or
 * FIRST-LAST:other, comma-separated, or "none"; R counts the frames after
 * the signal that are not silent.
 *
 *   frames follow SIGNAL CAPTURE how the capture walks through the signal,
 *                               for streams that stalled on the way
 *
 * follow prints "lead L first F next N skipped RANGES stale S burst B
 * silent Z other O": after L silent frames the first sound is signal frame
 * F (-1: none), and the capture reaches up to frame N-1.  RANGES lists the
 * signal frames jumped over (FIRST-LAST, comma-separated, or "none").  S
 * frames repeat a signal frame already passed, at most B of them between
 * two frames that move on; Z frames are silent after the first sound and O
 * frames are not signal frames at all.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

struct frame {
	uint32_t left;
	uint32_t right;
};

static bool same(const frame &a, const frame &b)
{
	return a.left == b.left && a.right == b.right;
}

static bool silent(const frame &f)
{
	return f.left == 0 && f.right == 0;
}

/* Frame i: the left sample counts, the right one scrambles the count, so a
 * lost, repeated, swapped or shifted sample cannot pass as another frame. */
static frame signal_frame(uint32_t i)
{
	return frame{ i + 1, ((i + 1) * 2654435761u) ^ 0x80000001u };
}

static int gen(const char *count_arg, const char *path)
{
	unsigned long count = strtoul(count_arg, NULL, 10);
	std::vector<unsigned char> bytes(count * 8);
	FILE *file;

	for (uint32_t i = 0; i < count; i++) {
		frame f = signal_frame(i);
		for (int b = 0; b < 4; b++) {
			bytes[i * 8 + b] = f.left >> (8 * b);
			bytes[i * 8 + 4 + b] = f.right >> (8 * b);
		}
	}
	file = fopen(path, "wb");
	if (file == NULL ||
	    fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
	    fclose(file) != 0) {
		perror(path);
		return 1;
	}
	return 0;
}

/* Whole little-endian frames of a file; a partial last frame is left out. */
static bool load_frames(const char *path, std::vector<frame> &frames)
{
	FILE *file = fopen(path, "rb");
	unsigned char b[8];

	if (file == NULL) {
		perror(path);
		return false;
	}
	while (fread(b, 1, 8, file) == 8) {
		frame f;
		f.left = b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
		f.right = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
		frames.push_back(f);
	}
	fclose(file);
	return true;
}

/* How many silent frames open the capture, before its first sound. */
static size_t silent_lead(const std::vector<frame> &capture)
{
	size_t lead = 0;

	while (lead < capture.size() && silent(capture[lead]))
		lead++;
	return lead;
}

static int match(const char *signal_path, const char *capture_path)
{
	std::vector<frame> signal, capture;
	size_t lead, run = 0, rest = 0;
	long offset = -1;

	if (!load_frames(signal_path, signal) ||
	    !load_frames(capture_path, capture))
		return 1;
	lead = silent_lead(capture);
	if (lead < capture.size()) {
		for (size_t k = 0; k < signal.size(); k++) {
			if (same(signal[k], capture[lead])) {
				offset = (long)k;
				break;
			}
		}
	}
	if (offset >= 0) {
		while (lead + run < capture.size() &&
		    offset + run < signal.size() &&
		    same(capture[lead + run], signal[offset + run]))
			run++;
	}
	for (size_t i = lead + run; i < capture.size(); i++) {
		if (!silent(capture[i]))
			rest++;
	}
	printf("lead %zu offset %ld run %zu rest %zu\n", lead, offset, run,
	    rest);
	return 0;
}

static int place(const char *signal_path, const char *capture_path)
{
	std::vector<frame> signal, capture;
	size_t lead, rest = 0, i, first;
	bool any = false;

	if (!load_frames(signal_path, signal) ||
	    !load_frames(capture_path, capture))
		return 1;
	lead = silent_lead(capture);
	printf("lead %zu differ ", lead);
	/* A frame the capture does not reach counts as silent. */
	auto kind = [&](size_t k) {
		if (lead + k < capture.size() &&
		    same(capture[lead + k], signal[k]))
			return 0;
		if (lead + k >= capture.size() || silent(capture[lead + k]))
			return 1;
		return 2;
	};
	for (i = 0; i < signal.size();) {
		int k = kind(i);
		if (k == 0) {
			i++;
			continue;
		}
		for (first = i; i < signal.size() && kind(i) == k; i++)
			;
		printf("%s%zu-%zu:%s", any ? "," : "", first, i - 1,
		    k == 1 ? "zero" : "other");
		any = true;
	}
	for (i = lead + signal.size(); i < capture.size(); i++) {
		if (!silent(capture[i]))
			rest++;
	}
	printf("%s rest %zu\n", any ? "" : "none", rest);
	return 0;
}

static int follow(const char *signal_path, const char *capture_path)
{
	std::vector<frame> signal, capture;
	size_t lead, stale = 0, burst = 0, longest = 0, quiet = 0, other = 0;
	long first = -1;
	uint32_t next = 0;

	if (!load_frames(signal_path, signal) ||
	    !load_frames(capture_path, capture))
		return 1;
	lead = silent_lead(capture);
	printf("lead %zu ", lead);
	std::string skipped;
	for (size_t i = lead; i < capture.size(); i++) {
		const frame &f = capture[i];
		/* The left sample names the signal frame it must be. */
		uint32_t k = f.left - 1;
		if (silent(f)) {
			quiet++;
		} else if (k >= signal.size() || !same(f, signal[k])) {
			other++;
		} else if (first < 0 || k >= next) {
			if (first < 0)
				first = k;
			else if (k > next)
				skipped += (skipped.empty() ? "" : ",") +
				    std::to_string(next) + "-" +
				    std::to_string(k - 1);
			next = k + 1;
			burst = 0;
		} else {
			stale++;
			burst++;
			if (burst > longest)
				longest = burst;
		}
	}
	printf("first %ld next %u skipped %s stale %zu burst %zu silent %zu "
	       "other %zu\n",
	    first, next, skipped.empty() ? "none" : skipped.c_str(), stale,
	    longest, quiet, other);
	return 0;
}

int main(int argc, char **argv)
{
	if (argc == 4 && strcmp(argv[1], "gen") == 0)
		return gen(argv[2], argv[3]);
	if (argc == 4 && strcmp(argv[1], "match") == 0)
		return match(argv[2], argv[3]);
	if (argc == 4 && strcmp(argv[1], "place") == 0)
		return place(argv[2], argv[3]);
	if (argc == 4 && strcmp(argv[1], "follow") == 0)
		return follow(argv[2], argv[3]);
	fputs("usage: frames gen COUNT FILE | frames match|place|follow SIGNAL "
	      "CAPTURE\n",
	    stderr);
	return 2;
}
