// SPDX-License-Identifier: MIT
/*
 * VCARD_LOG: one line per event, appended with one write per line on an
 * O_APPEND descriptor, so that lines stay whole and in order across the
 * processes of a test.
 */
#include "vcard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

struct errno_text {
	int err;
	const char *name;
};

static const struct errno_text errno_names[] = {
	{ EPERM, "EPERM" },
	{ ENOENT, "ENOENT" },
	{ EINTR, "EINTR" },
	{ EIO, "EIO" },
	{ ENXIO, "ENXIO" },
	{ EBADF, "EBADF" },
	{ EAGAIN, "EAGAIN" },
	{ ENOMEM, "ENOMEM" },
	{ EACCES, "EACCES" },
	{ EFAULT, "EFAULT" },
	{ EBUSY, "EBUSY" },
	{ ENODEV, "ENODEV" },
	{ ENOSYS, "ENOSYS" },
	{ EINVAL, "EINVAL" },
	{ ENFILE, "ENFILE" },
	{ EMFILE, "EMFILE" },
	{ ENOTTY, "ENOTTY" },
	{ ENOSPC, "ENOSPC" },
	{ EPIPE, "EPIPE" },
	{ EBADFD, "EBADFD" },
	{ ESTRPIPE, "ESTRPIPE" },
};

const char *errno_name(int err, char *buf, size_t size)
{
	for (const struct errno_text &e : errno_names)
		if (e.err == err)
			return e.name;
	snprintf(buf, size, "E%d", err);
	return buf;
}

void log_line(const char *fmt, ...)
{
	/* An allocation fault logs from inside the allocator, which the
	 * lookup of the real open may call again. */
	static int logging;
	const char *path = getenv("VCARD_LOG");
	char line[512];
	va_list ap;
	int saved = errno;
	int n, fd;

	if (path == NULL || *path == '\0' || logging)
		return;
	logging = 1;
	va_start(ap, fmt);
	n = vsnprintf(line, sizeof(line) - 1, fmt, ap);
	va_end(ap);
	if (n < 0)
		n = 0;
	if ((size_t)n > sizeof(line) - 2)
		n = sizeof(line) - 2;
	line[n++] = '\n';
	fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	if (fd >= 0) {
		if (write(fd, line, n) != n) {
			/* nothing to do: the log is best effort */
		}
		real_close(fd);
	}
	logging = 0;
	errno = saved;
}

void fault_fired(const char *name)
{
	log_line("fault %s", name);
}
