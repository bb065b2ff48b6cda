// SPDX-License-Identifier: MIT
/*
 * The virtual card's parts and what they share:
 *
 *   interpose.cpp	the C library entry points it takes over, and the
 *			real ones behind them
 *   alloc.cpp		malloc and friends: a bootstrap pool, allocation faults
 *   faults.cpp		VCARD_FAULT (its faults: faults.def, its words:
 *			fault_words.h)
 *   log.cpp		VCARD_LOG
 *   node.cpp		the device nodes: open, close, the stream of an fd
 *   stream.cpp		a stream's state machine and its ioctls
 *   params.cpp		hardware-parameter algebra (pure, params.h)
 *   tables.h		the hardware, the request, the refusals and the
 *			capture pattern, shared with the card's checks
 *   audio_file.cpp	the programs' audio.raw: its fopen, the file faults
 */
#ifndef VCARD_H
#define VCARD_H

/* The interposers take the plain names; the sources that define them see
 * the plain declarations (each includes this header first). */
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <sound/asound.h>
#include <sys/ioctl.h>

#include <sys/types.h>

#include <stddef.h>
#include <stdio.h>

/* An interposer: another C++ name, the libc symbol as assembler name, so
 * that header variants (fortify wrappers, 64-bit off_t or time_t
 * redirects, throw() and noexcept clauses) cannot clash with it. */
#define SYMBOL(name) __asm__(name) __attribute__((visibility("default")))

/* A fault of VCARD_FAULT: given or not, and its <n> (0 without one). */
struct fault {
	bool on;
	unsigned long long n;
};

/* Each fault of faults.def by its name. */
struct faults {
#define FAULT(name, number, least, what) struct fault name;
#include "faults.def"
#undef FAULT
};

/* The faults of VCARD_FAULT, read on the first call; a word it does not
 * understand ends the process (EX_CONFIG) with a message on stderr. */
const struct faults *faults_read(void);
/* The same once read, else NULL: the allocator must not read them. */
const struct faults *faults_if_read(void);

/* The next definition of a symbol, looked up once into *slot. */
void *next_symbol(void **slot, const char *name);
int real_open(const char *path, int flags, mode_t mode);
int real_close(int fd);

__attribute__((format(printf, 1, 2))) void log_line(const char *fmt, ...);
/* "fault <name>": a fault of VCARD_FAULT changed what the card did. */
void fault_fired(const char *name);
/* "EPIPE", or "E<n>" in buf for one it does not name. */
const char *errno_name(int err, char *buf, size_t size);

/* /dev/snd/pcmC<card>D<device><c|p> */
struct node {
	unsigned int card, device;
	bool capture;
};

bool node_parse(const char *path, struct node *n);
/* A descriptor, or -1 with errno, as open(2). */
int node_open(const char *path, const struct node *n, int flags);
void node_close(int fd);
/* False when fd is no node; else *result is ioctl(2)'s, errno set. */
bool node_ioctl(int fd, unsigned long request, void *arg, int *result);

/* Where a stream stands with one counted fault. */
struct countdown {
	bool pending;
	unsigned long long next; /* at this many frames xferred */
	unsigned long long fired;
};

/* One open substream. */
struct stream {
	int fd;
	snd_pcm_state_t state;
	snd_pcm_state_t suspended_state; /* what a RESUME returns to */
	int file_fd; /* capture source or playback sink */
	unsigned int channels, frame_bytes, sample_bytes, rate;

	snd_pcm_uframes_t buffer_size, period_size;
	snd_pcm_uframes_t start_threshold, stop_threshold, boundary;

	/* playback: the frames written and not yet played, oldest first */
	char *buf;
	size_t buf_bytes;
	snd_pcm_uframes_t queued;

	unsigned long long limit; /* capture: where the source ends */
	unsigned long long pos; /* capture: source frames used or lost */
	unsigned long long moved; /* frames played or captured */
	unsigned long long dropped;
	unsigned long long xferred; /* frames moved by READI/WRITEI */
	struct countdown xruns, suspends;
	unsigned long long prepares;
	unsigned long long wakes; /* RESUMEs refused since the suspend */

	bool in_use, capture;
	bool source_missing, limited, exhausted;
	bool xrun_done, drain_suspended, drain_stopped, drain_left;
};

/* The faults that count frames, armed for a newly opened stream. */
void stream_arm(struct stream *s);
/* An ioctl on the stream: 0 or more, or -errno. */
int stream_ioctl(struct stream *s, unsigned int cmd, void *arg);
/* The kernel's release: whatever is still queued never plays. */
void stream_release(struct stream *s);

typedef FILE *(*fopen_fn)(const char *, const char *);
/* fopen through next, and for audio.raw logged and maybe faulty. */
FILE *audio_fopen(fopen_fn next, const char *path, const char *mode);
typedef int (*fsync_fn)(int);
/* fsync through next, and for audio.raw or "." logged and maybe failed. */
int audio_fsync(fsync_fn next, int fd);

#endif
