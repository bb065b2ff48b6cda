// SPDX-License-Identifier: MIT
/*
 * nodrain: plays "audio.raw" like rawplay but closes the stream without
 * draining it.  The frames still queued in the device when the stream
 * closes never reach the cable, which the guest cases must see: it shows
 * that they can tell a program that drains from one that does not.
 */
#include <stdio.h>

#include <vector>

#include <tinyalsa/pcm.h>

#include "stream_settings.h"

int main()
{
	std::vector<char> bytes;
	FILE *file = fopen(audio_file, "rb");
	struct pcm *pcm;
	char chunk[4096];
	size_t n;

	if (file == NULL) {
		perror(audio_file);
		return 1;
	}
	do {
		n = fread(chunk, 1, sizeof(chunk), file);
		bytes.insert(bytes.end(), chunk, chunk + n);
	} while (n == sizeof(chunk));
	if (ferror(file)) {
		perror(audio_file);
		fclose(file);
		return 1;
	}
	fclose(file);

	pcm = pcm_open(sound_card, sound_device, playback_flags,
	    &stream_config);
	if (pcm == NULL || !pcm_is_ready(pcm)) {
		fprintf(stderr, "nodrain: %s\n",
		    pcm ? pcm_get_error(pcm) : "no memory");
		return 1;
	}
	if (pcm_writei(pcm, bytes.data(),
		pcm_bytes_to_frames(pcm, bytes.size())) < 0) {
		fprintf(stderr, "nodrain: %s\n", pcm_get_error(pcm));
		pcm_close(pcm);
		return 1;
	}
	pcm_close(pcm);
	return 0;
}
