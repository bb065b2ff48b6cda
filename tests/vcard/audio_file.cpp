// SPDX-License-Identifier: MIT
/*
 * The programs' own file, "audio.raw": its fopen is logged, so a test sees
 * whether the device was closed first, and with a file fault its reading
 * is a stream over the real file that measures the file's size but fails
 * (read_eio) or stops short (read_short=<bytes>), as some /sys files do.
 * stdio then sets the stream's error and end-of-file flags itself.  An
 * fsync of the file, or of the directory it lies in, is logged with the
 * size the file has then, and fails with a fault (fsync[=<n>]).
 */
#include "vcard.h"

#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

struct audio_file {
	bool in_use;
	int fd;
	off64_t pos;
};

static struct audio_file audio_files[4];

static bool is_audio_file(const char *path)
{
	const char *slash = path != NULL ? strrchr(path, '/') : NULL;

	return path != NULL &&
	    strcmp(slash ? slash + 1 : path, "audio.raw") == 0;
}

static ssize_t audio_read(void *cookie, char *buf, size_t size)
{
	struct audio_file *f = static_cast<struct audio_file *>(cookie);
	ssize_t n;
	const struct faults *faults = faults_read();

	if (faults->read_eio.on) {
		fault_fired("read_eio");
		errno = EIO;
		return -1;
	}
	if (faults->read_short.on) {
		uint64_t end = faults->read_short.n;

		if ((uint64_t)f->pos + size > end)
			fault_fired("read_short");
		if ((uint64_t)f->pos >= end)
			return 0;
		if (size > end - (uint64_t)f->pos)
			size = (size_t)(end - (uint64_t)f->pos);
	}
	n = read(f->fd, buf, size);
	if (n > 0)
		f->pos += n;
	return n;
}

static int audio_seek(void *cookie, off64_t *offset, int whence)
{
	struct audio_file *f = static_cast<struct audio_file *>(cookie);
	off64_t at = lseek64(f->fd, *offset, whence);

	if (at < 0)
		return -1;
	f->pos = at;
	*offset = at;
	return 0;
}

static int audio_close(void *cookie)
{
	struct audio_file *f = static_cast<struct audio_file *>(cookie);
	int err = real_close(f->fd);

	f->in_use = false;
	return err;
}

static FILE *open_faulty(const char *path)
{
	static const cookie_io_functions_t io = { audio_read, NULL, audio_seek,
		audio_close };
	struct audio_file *f = NULL;
	FILE *file;

	for (struct audio_file &a : audio_files)
		if (!a.in_use && f == NULL)
			f = &a;
	if (f == NULL) {
		errno = EMFILE;
		return NULL;
	}
	f->fd = real_open(path, O_RDONLY | O_CLOEXEC, 0);
	if (f->fd < 0)
		return NULL;
	f->pos = 0;
	f->in_use = true;
	file = fopencookie(f, "rb", io);
	if (file == NULL) {
		int err = errno;

		audio_close(f);
		errno = err;
	}
	return file;
}

FILE *audio_fopen(fopen_fn next, const char *path, const char *mode)
{
	const struct faults *faults;
	char err[16];
	FILE *file;

	if (!is_audio_file(path))
		return next(path, mode);
	faults = faults_read();
	if ((faults->read_eio.on || faults->read_short.on) &&
	    strcmp(mode, "rb") == 0)
		file = open_faulty(path);
	else
		file = next(path, mode);
	if (file == NULL)
		log_line("fopen %s %s error=%s", path, mode,
		    errno_name(errno, err, sizeof(err)));
	else
		log_line("fopen %s %s", path, mode);
	return file;
}

static bool same_file(const struct stat *a, const struct stat *b)
{
	return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

int audio_fsync(fsync_fn next, int fd)
{
	/* the fsyncs of audio.raw and ".", counted for fsync=<n> */
	static unsigned long long count;
	const struct faults *faults;
	struct stat st, named;
	char size[32] = "", err[16];
	const char *what;
	int result, saved;

	if (fstat(fd, &st) != 0)
		return next(fd);
	if (stat("audio.raw", &named) == 0 && same_file(&st, &named)) {
		what = "audio.raw";
		snprintf(size, sizeof(size), " size=%lld",
		    (long long)st.st_size);
	} else if (S_ISDIR(st.st_mode) && stat(".", &named) == 0 &&
	    same_file(&st, &named)) {
		what = ".";
	} else {
		return next(fd);
	}
	faults = faults_read();
	count++;
	if (faults->fsync.on &&
	    (faults->fsync.n == 0 || faults->fsync.n == count)) {
		fault_fired("fsync");
		errno = EIO;
		result = -1;
	} else {
		result = next(fd);
	}
	saved = errno;
	if (result != 0)
		log_line("fsync %s%s error=%s", what, size,
		    errno_name(saved, err, sizeof(err)));
	else
		log_line("fsync %s%s", what, size);
	errno = saved;
	return result;
}
