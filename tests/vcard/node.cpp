// SPDX-License-Identifier: MIT
/*
 * The device nodes /dev/snd/pcmC0D0c and /dev/snd/pcmC0D0p: one substream
 * each, as on a simple card, opened on a real descriptor of /dev/null so
 * that fcntl works on it and keeps O_NONBLOCK.
 */
#include "vcard.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Maps a PCM device path to one of two in-memory streams and routes later calls on its descriptor
// there. node_parse splits the path, node_open claims a slot and sets it up, and node_ioctl and
// node_close find the slot again by descriptor number. streams_lock guards the slots, and
// open_streams counts those in use, so that a lookup ends at once when there are none.
static struct stream streams[2];
static int open_streams;
static pthread_mutex_t streams_lock = PTHREAD_MUTEX_INITIALIZER;

// Called with streams_lock held. in_use has to be tested along with fd: a closed slot keeps its
// old number, which the system may since have given to another file.
static struct stream *find_stream(int fd)
{
	if (fd < 0 || __atomic_load_n(&open_streams, __ATOMIC_ACQUIRE) == 0)
		return NULL;
	for (struct stream &s : streams)
		if (s.in_use && s.fd == fd)
			return &s;
	return NULL;
}

static bool parse_digits(const char **p, unsigned int *value)
{
	unsigned long v = 0;
	const char *s = *p;

	if (*s < '0' || *s > '9')
		return false;
	while (*s >= '0' && *s <= '9') {
		v = v * 10 + (*s++ - '0');
		if (v > UINT_MAX)
			return false;
	}
	*value = (unsigned int)v;
	*p = s;
	return true;
}

// On false, n may be half written: "/dev/snd/pcmC0X" stores card 0 before the missing D is
// noticed.
bool node_parse(const char *path, struct node *n)
{
	static const char prefix[] = "/dev/snd/pcmC";
	const char *p = path;

	if (p == NULL || strncmp(p, prefix, sizeof(prefix) - 1) != 0)
		return false;
	p += sizeof(prefix) - 1;
	if (!parse_digits(&p, &n->card) || *p++ != 'D' ||
	    !parse_digits(&p, &n->device))
		return false;
	if ((p[0] != 'c' && p[0] != 'p') || p[1] != '\0')
		return false;
	n->capture = p[0] == 'c';
	return true;
}

static int open_failed(const char *path, int err)
{
	char name[16];

	log_line("open %s error=%s", path, errno_name(err, name, sizeof(name)));
	errno = err;
	return -1;
}

/* A busy device blocks a blocking open until it is released. */
static void wait_busy(void)
{
	struct timespec t = { 30, 0 };

	// nanosleep leaves the unslept time in t, so a signal continues the 30 seconds instead of
	// starting them again.
	while (nanosleep(&t, &t) < 0 && errno == EINTR)
		continue;
}

static void open_files(struct stream *s)
{
	const char *cap = getenv("VCARD_CAPTURE");
	const char *frames = getenv("VCARD_CAPTURE_FRAMES");
	const char *play = getenv("VCARD_PLAYBACK");
	char name[16];

	s->file_fd = -1;
	if (!s->capture) {
		if (play != NULL && *play != '\0')
			s->file_fd = real_open(play,
			    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (play != NULL && *play != '\0' && s->file_fd < 0)
			log_line("playback %s error=%s", play,
			    errno_name(errno, name, sizeof(name)));
		return;
	}
	if (cap != NULL && *cap != '\0') {
		s->file_fd = real_open(cap, O_RDONLY | O_CLOEXEC, 0);
		// Set only when a named file fails to open: capture_frames then delivers nothing, whereas
		// with no file named it generates its pattern.
		s->source_missing = s->file_fd < 0;
		if (s->source_missing)
			log_line("capture %s error=%s", cap,
			    errno_name(errno, name, sizeof(name)));
	}
	if (frames != NULL && *frames != '\0') {
		// A flag of its own, so that "0" means no frames at all and not an absent limit.
		s->limited = true;
		s->limit = strtoull(frames, NULL, 10);
	}
}

int node_open(const char *path, const struct node *n, int flags)
{
	struct stream *s;
	bool busy;
	int fd;

	const struct faults *faults = faults_read();

	if (n->card != 0 || n->device != 0)
		return open_failed(path, ENOENT);
	if (faults->enoent.on) {
		fault_fired("enoent");
		return open_failed(path, ENOENT);
	}
	s = &streams[n->capture ? 1 : 0];
	pthread_mutex_lock(&streams_lock);
	busy = faults->ebusy.on || s->in_use;
	// Released before wait_busy, which would otherwise hold up ioctls and closes on both streams
	// while it sleeps.
	pthread_mutex_unlock(&streams_lock);
	if (faults->ebusy.on)
		fault_fired("ebusy");
	if (busy) {
		/* logged first, so that a check can tell a wait in here from
		 * a process that has not got this far */
		if (!(flags & O_NONBLOCK)) {
			log_line("open %s blocks", path);
			wait_busy();
		}
		return open_failed(path, EBUSY);
	}

	/* A real descriptor, so fcntl works on it and keeps O_NONBLOCK. */
	fd = real_open("/dev/null", O_RDWR | (flags & (O_NONBLOCK | O_CLOEXEC)),
	    0);
	if (fd < 0)
		return open_failed(path, errno);
	pthread_mutex_lock(&streams_lock);
	// Checked again, since another thread may have claimed the slot while the lock was free for
	// real_open.
	if (s->in_use) {
		pthread_mutex_unlock(&streams_lock);
		real_close(fd);
		return open_failed(path, EBUSY);
	}
	// Must come before stream_arm, whose countdowns it would wipe; open_files in turn needs
	// capture set.
	memset(s, 0, sizeof(*s));
	s->in_use = true;
	s->fd = fd;
	s->capture = n->capture;
	s->state = SNDRV_PCM_STATE_OPEN;
	stream_arm(s);
	log_line("open %s %c nonblock=%d", path, n->capture ? 'c' : 'p',
	    (flags & O_NONBLOCK) ? 1 : 0);
	open_files(s);
	__atomic_add_fetch(&open_streams, 1, __ATOMIC_RELEASE);
	pthread_mutex_unlock(&streams_lock);
	return fd;
}

void node_close(int fd)
{
	struct stream *s;

	pthread_mutex_lock(&streams_lock);
	s = find_stream(fd);
	if (s != NULL) {
		// Closes the stream's data file and frees its buffer, but leaves fd itself open.
		stream_release(s);
		s->in_use = false;
		__atomic_sub_fetch(&open_streams, 1, __ATOMIC_RELEASE);
	}
	pthread_mutex_unlock(&streams_lock);
}

bool node_ioctl(int fd, unsigned long request, void *arg, int *result)
{
	struct stream *s;
	int err;

	pthread_mutex_lock(&streams_lock);
	s = find_stream(fd);
	if (s == NULL) {
		pthread_mutex_unlock(&streams_lock);
		return false;
	}
	err = stream_ioctl(s, (unsigned int)request, arg);
	pthread_mutex_unlock(&streams_lock);
	// stream_ioctl answers with a negative errno: -EPIPE becomes a result of -1 with errno EPIPE.
	if (err < 0)
		errno = -err;
	*result = err < 0 ? -1 : err;
	return true;
}
