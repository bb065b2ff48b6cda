// SPDX-License-Identifier: MIT
/*
 * rawplay: play "audio.raw" once through card 0, device 0.
 */
#include <sys/stat.h>

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <tinyalsa/pcm.h>

#include "stream_settings.h"

/* Size of an open file in bytes, or -1; leaves it positioned at its start. */
static long file_size(FILE *file)
{
	long size;

	if (fseek(file, 0, SEEK_END) < 0)
		return -1;
	size = ftell(file);
	if (fseek(file, 0, SEEK_SET) < 0)
		return -1;
	return size;
}

/*
 * A directory opens for reading, but what its size measures is the file
 * system's own (huge on ext4, an error on tmpfs): tell it by its type.
 */
static int is_directory(FILE *file)
{
	struct stat st;

	return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

/*
 * Loads the whole file into a new buffer handed back through *frames and
 * gives the bytes read, 0 on failure.  The library counts bytes in an
 * unsigned int, so a larger file is refused rather than played cut short.
 */
static size_t read_file(void **frames)
{
	FILE *file;
	long size;
	size_t bytes;

	file = fopen(audio_file, "rb");
	if (file == NULL) {
		perror("failed to open 'audio.raw' for reading");
		return 0;
	}
	if (is_directory(file)) {
		errno = EISDIR;
		perror("failed to read 'audio.raw'");
		fclose(file);
		return 0;
	}
	size = file_size(file);
	if (size < 0) {
		perror("failed to get file size of 'audio.raw'");
		fclose(file);
		return 0;
	}
	if ((unsigned long)size > UINT_MAX) {
		fputs("'audio.raw' is too large to play\n", stderr);
		fclose(file);
		return 0;
	}
	*frames = malloc(size);
	if (*frames == NULL) {
		fputs("failed to allocate frames\n", stderr);
		fclose(file);
		return 0;
	}
	bytes = fread(*frames, 1, size, file);
	if (ferror(file)) {
		perror("failed to read 'audio.raw'");
		fclose(file);
		return 0;
	}
	fclose(file);
	return bytes;
}

/*
 * Plays the whole frames of the buffer, then drains: closing a running
 * stream would discard what is still queued in the device, the end of
 * every recording.  The drain completes the last period with silence
 * first, for a device that plays whole periods only.
 */
static int write_frames(const void *frames, size_t size)
{
	struct pcm *pcm;
	unsigned int count;
	int played;

	pcm = pcm_open(sound_card, sound_device, playback_flags,
	    &stream_config);
	if (pcm == NULL) {
		fputs("failed to allocate memory for PCM\n", stderr);
		return -1;
	}
	if (!pcm_is_ready(pcm)) {
		pcm_close(pcm);
		fputs("failed to open PCM\n", stderr);
		return -1;
	}

	count = pcm_bytes_to_frames(pcm, (unsigned int)size);
	played = pcm_writei(pcm, frames, count);
	if (played >= 0 && (unsigned int)played < count) {
		/* The device stopped taking frames: the rest is lost. */
		printf("error: the device took %d of %u frames\n", played,
		    count);
		pcm_close(pcm);
		return -1;
	}
	if (played >= 0)
		played = pcm_drain(pcm);
	if (played < 0)
		printf("error: %s\n", pcm_get_error(pcm));
	pcm_close(pcm);
	return played < 0 ? -1 : 0;
}

int main()
{
	void *frames = NULL;
	size_t size;
	int status = 0;

	/* The playback's error line goes to stdout: when that is a pipe
	 * whose reader has gone, the exit status must still tell. */
	signal(SIGPIPE, SIG_IGN);
	size = read_file(&frames);
	if (size == 0 || write_frames(frames, size) < 0)
		status = 1;
	free(frames);
	return status;
}
