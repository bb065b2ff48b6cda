// SPDX-License-Identifier: MIT
/*
 * rawcap: capture one second from card 0, device 0 into "audio.raw".
 */
#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <tinyalsa/pcm.h>

#include "stream_settings.h"

/*
 * Captures one second into a new buffer handed back through *frames and
 * gives its byte count, 0 on failure; *got and *asked are the frames that
 * came and those of the second.  The device is closed again before the
 * file is touched, so a failed capture never truncates "audio.raw".
 */
static size_t read_frames(void **frames, unsigned int *got, unsigned int *asked)
{
	struct pcm *pcm;
	size_t size, bytes;
	unsigned int rate;
	int count;

	pcm = pcm_open(sound_card, sound_device, capture_flags, &stream_config);
	if (pcm == NULL) {
		fputs("failed to allocate memory for PCM\n", stderr);
		return 0;
	}
	if (!pcm_is_ready(pcm)) {
		pcm_close(pcm);
		fputs("failed to open PCM\n", stderr);
		return 0;
	}

	rate = pcm_get_rate(pcm);
	size = (size_t)pcm_frames_to_bytes(pcm, 1) * rate;
	*frames = malloc(size);
	if (*frames == NULL) {
		fputs("failed to allocate frames\n", stderr);
		pcm_close(pcm);
		return 0;
	}

	count = pcm_readi(pcm, *frames, rate);
	if (count < 0) {
		fprintf(stderr, "error: %s\n", pcm_get_error(pcm));
		pcm_close(pcm);
		return 0;
	}
	bytes = pcm_frames_to_bytes(pcm, (unsigned int)count);
	if (bytes > size)
		bytes = size;
	*got = (unsigned int)count;
	*asked = rate;
	pcm_close(pcm);
	return bytes;
}

/*
 * Puts what was written to fd on its storage: 0, or -1 with errno.  A
 * FIFO or a character device has no storage to flush (EINVAL), and what
 * was written to it has gone where it goes.
 */
static int flush_to_storage(int fd)
{
	if (fsync(fd) == 0 || errno == EINVAL)
		return 0;
	return -1;
}

/* The name of a new file lasts once its directory, ".", is flushed too. */
static int flush_directory(void)
{
	int fd, err;

	fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	if (flush_to_storage(fd) != 0) {
		err = errno;
		close(fd);
		errno = err;
		return -1;
	}
	close(fd);
	return 0;
}

/*
 * Lost data must not pass for a saved recording: check the write, and have
 * the bytes on the storage, and the name of a new file, before success is
 * reported.  Left in the page cache, a power cut seconds after the exit
 * loses a new recording, or leaves the old one in its place.
 */
static int write_file(const void *frames, size_t size)
{
	struct stat st;
	FILE *file;
	bool created;

	created = stat(audio_file, &st) != 0 && errno == ENOENT;
	file = fopen(audio_file, "wb");
	if (file == NULL) {
		perror("failed to open 'audio.raw' for writing");
		return 1;
	}
	if (fwrite(frames, 1, size, file) != size || fflush(file) != 0 ||
	    flush_to_storage(fileno(file)) != 0) {
		perror("failed to write 'audio.raw'");
		fclose(file);
		return 1;
	}
	if (fclose(file) != 0 || (created && flush_directory() != 0)) {
		perror("failed to write 'audio.raw'");
		return 1;
	}
	return 0;
}

int main()
{
	void *frames = NULL;
	unsigned int got = 0, asked = 0;
	size_t size;
	int status;

	/* A reader of audio.raw that goes away (a FIFO) makes a failed write,
	 * reported as one, not the end of the process. */
	signal(SIGPIPE, SIG_IGN);
	size = read_frames(&frames, &got, &asked);
	if (size == 0) {
		free(frames);
		return 1;
	}
	status = write_file(frames, size);
	free(frames);
	/* What came is kept, but a short second is no whole one. */
	if (status == 0 && got < asked) {
		fprintf(stderr, "error: the device delivered %u of %u frames\n",
		    got, asked);
		status = 1;
	}
	return status;
}
