// SPDX-License-Identifier: MIT
/*
 * The C library entry points the card takes over: the opens of a device
 * node, ioctl and close on its descriptors, and fopen and fsync for the
 * programs' file.  Everything else goes on to the next definition (the C
 * library's, or a sanitizer's).
 */
#include "vcard.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

extern "C" {
int vcard_open(const char *, int, ...) SYMBOL("open");
int vcard_open64(const char *, int, ...) SYMBOL("open64");
int vcard_openat(int, const char *, int, ...) SYMBOL("openat");
int vcard_openat64(int, const char *, int, ...) SYMBOL("openat64");
// The fortified entries that glibc's headers call in place of open when the flags are not a
// compile-time constant and no mode was given; without them such opens would pass the card by.
int vcard_open_2(const char *, int) SYMBOL("__open_2");
int vcard_open64_2(const char *, int) SYMBOL("__open64_2");
int vcard_openat_2(int, const char *, int) SYMBOL("__openat_2");
int vcard_openat64_2(int, const char *, int) SYMBOL("__openat64_2");
int vcard_ioctl(int, unsigned long, ...) SYMBOL("ioctl");
#if __SIZEOF_LONG__ == 4
/* 32-bit programs built with a 64-bit time_t call this one. */
int vcard_ioctl_time64(int, unsigned long, ...) SYMBOL("__ioctl_time64");
#endif
int vcard_close(int) SYMBOL("close");
FILE *vcard_fopen(const char *, const char *) SYMBOL("fopen");
FILE *vcard_fopen64(const char *, const char *) SYMBOL("fopen64");
int vcard_fsync(int) SYMBOL("fsync");
}

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open2_fn)(const char *, int);
typedef int (*openat2_fn)(int, const char *, int);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);

// One slot for each symbol, NULL until its first lookup. They are untyped so that next_symbol
// serves them all, and each user casts back to the signature of its own symbol.
static void *next_open_p, *next_open64_p, *next_openat_p, *next_openat64_p;
static void *next_open_2_p, *next_open64_2_p, *next_openat_2_p;
static void *next_openat64_2_p, *next_ioctl_p, *next_close_p;
static void *next_fopen_p, *next_fopen64_p, *next_fsync_p;

// RTLD_NEXT searches only the objects after this one, so the lookup does not find the card's own
// entry and recurse. A symbol that is not found leaves the slot NULL, and the next call looks
// again.
void *next_symbol(void **slot, const char *name)
{
	if (*slot == NULL)
		*slot = dlsym(RTLD_NEXT, name);
	return *slot;
}

// Goes past node_parse, for the card's own opens such as that of open_faulty.
int real_open(const char *path, int flags, mode_t mode)
{
	open_fn f = (open_fn)next_symbol(&next_open_p, "open");

	return f(path, flags, mode);
}

int real_close(int fd)
{
	close_fn f = (close_fn)next_symbol(&next_close_p, "close");

	return f(fd);
}

static mode_t open_mode(int flags, va_list ap)
{
	// O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared: a plain O_DIRECTORY
	// open brings no mode, and reading one would be undefined.
	if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
		return (mode_t)va_arg(ap, unsigned int);
	return 0;
}

/* Which real function a call goes on to when the path is no node. */
enum open_kind {
	// The kinds differ in whether a dirfd leads and whether a mode may follow, which decides the
	// type the pointer is cast to.
	PLAIN,
	AT,
	FORTIFIED,
	FORTIFIED_AT
};

static int open_path(enum open_kind kind, void **slot, const char *name,
    int dirfd, const char *path, int flags, mode_t mode)
{
	struct node n;
	void *f;

	// The path alone decides, before any lookup; dirfd and mode play no part in a node's open.
	if (node_parse(path, &n))
		return node_open(path, &n, flags);
	f = next_symbol(slot, name);
	switch (kind) {
	case PLAIN:
		return ((open_fn)f)(path, flags, mode);
	case AT:
		return ((openat_fn)f)(dirfd, path, flags, mode);
	case FORTIFIED:
		return ((open2_fn)f)(path, flags);
	case FORTIFIED_AT:
		break;
	}
	return ((openat2_fn)f)(dirfd, path, flags);
}

// A macro, since va_start must stand in the variadic function itself and name its last fixed
// parameter.
#define OPEN_MODE(flags, mode) \
	do { \
		va_list ap; \
		va_start(ap, flags); \
		(mode) = open_mode(flags, ap); \
		va_end(ap); \
	} while (0)

int vcard_open(const char *path, int flags, ...)
{
	mode_t mode;

	OPEN_MODE(flags, mode);
	// The -1 only fills the place of dirfd, which PLAIN does not read.
	return open_path(PLAIN, &next_open_p, "open", -1, path, flags, mode);
}

int vcard_open64(const char *path, int flags, ...)
{
	mode_t mode;

	OPEN_MODE(flags, mode);
	return open_path(PLAIN, &next_open64_p, "open64", -1, path, flags,
	    mode);
}

int vcard_openat(int dirfd, const char *path, int flags, ...)
{
	mode_t mode;

	OPEN_MODE(flags, mode);
	return open_path(AT, &next_openat_p, "openat", dirfd, path, flags,
	    mode);
}

int vcard_openat64(int dirfd, const char *path, int flags, ...)
{
	mode_t mode;

	OPEN_MODE(flags, mode);
	return open_path(AT, &next_openat64_p, "openat64", dirfd, path, flags,
	    mode);
}

int vcard_open_2(const char *path, int flags)
{
	// The mode of 0 is a filler too: open_path passes none on for the fortified kinds.
	return open_path(FORTIFIED, &next_open_2_p, "__open_2", -1, path, flags,
	    0);
}

int vcard_open64_2(const char *path, int flags)
{
	return open_path(FORTIFIED, &next_open64_2_p, "__open64_2", -1, path,
	    flags, 0);
}

int vcard_openat_2(int dirfd, const char *path, int flags)
{
	return open_path(FORTIFIED_AT, &next_openat_2_p, "__openat_2", dirfd,
	    path, flags, 0);
}

int vcard_openat64_2(int dirfd, const char *path, int flags)
{
	return open_path(FORTIFIED_AT, &next_openat64_2_p, "__openat64_2",
	    dirfd, path, flags, 0);
}

int vcard_close(int fd)
{
	// Comes before the real close: after it the kernel may give the same number to another
	// thread's open.
	node_close(fd);
	return real_close(fd);
}

int vcard_ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	void *arg;
	int result;

	va_start(ap, request);
	arg = va_arg(ap, void *);
	va_end(ap);
	// True means the card has answered and result is set; otherwise the request goes on unchanged.
	if (node_ioctl(fd, request, arg, &result))
		return result;
	return ((ioctl_fn)next_symbol(&next_ioctl_p, "ioctl"))(fd, request,
	    arg);
}

#if __SIZEOF_LONG__ == 4
/* The same entry under the name that 64-bit time_t builds call. */
int vcard_ioctl_time64(int fd, unsigned long request, ...)
    __attribute__((alias("ioctl")));
#endif

FILE *vcard_fopen(const char *path, const char *mode)
{
	return audio_fopen((fopen_fn)next_symbol(&next_fopen_p, "fopen"), path,
	    mode);
}

FILE *vcard_fopen64(const char *path, const char *mode)
{
	// fopen64 keeps its own slot, so a call goes on under the name it was made by.
	return audio_fopen((fopen_fn)next_symbol(&next_fopen64_p, "fopen64"),
	    path, mode);
}

int vcard_fsync(int fd)
{
	return audio_fsync((fsync_fn)next_symbol(&next_fsync_p, "fsync"), fd);
}
