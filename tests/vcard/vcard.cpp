/*
 * A virtual sound card for machines without one: preloaded, it answers
 * opens of /dev/snd/pcmC0D0c and /dev/snd/pcmC0D0p and the PCM ioctls on
 * them the way the kernel's ALSA core does, with instant hardware behind.
 * Everything else goes on to the real C library.  It also injects faults
 * (VCARD_FAULT), including failing calloc and malloc.
 *
 * The interposers are defined under other C++ names with the libc symbol
 * as assembler name, so header variants (fortify wrappers, 64-bit off_t or
 * time_t redirects, exception specifiers) cannot clash with them.
 */
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <sys/ioctl.h>
#include <sound/asound.h>

#include <sys/mman.h>
#include <sys/types.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Intercepted calls arrive in C functions that either forward to the real library or act on one of
// two in-memory streams. An open of a device path yields a real /dev/null descriptor recorded in
// streams[], and later ioctl and close calls find their stream by that number. Each stream follows
// the PCM state machine: hardware parameters must succeed before software parameters, prepare or
// transfers are accepted. Written frames pass through a queue to an optional file, while read
// frames come from a file or a generated pattern. The faults parsed from the environment bend
// these paths, and log_line records the outcomes. streams_lock is held for a whole device ioctl,
// so code under it must use real_close and not close.
#define SYMBOL(name) __asm__(name) __attribute__((visibility("default")))

extern "C" {
int vcard_open(const char *, int, ...) SYMBOL("open");
int vcard_open64(const char *, int, ...) SYMBOL("open64");
int vcard_openat(int, const char *, int, ...) SYMBOL("openat");
int vcard_openat64(int, const char *, int, ...) SYMBOL("openat64");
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
void *vcard_malloc(size_t) SYMBOL("malloc");
void *vcard_calloc(size_t, size_t) SYMBOL("calloc");
void *vcard_realloc(void *, size_t) SYMBOL("realloc");
void vcard_free(void *) SYMBOL("free");
}

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open2_fn)(const char *, int);
typedef int (*openat2_fn)(int, const char *, int);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);
typedef FILE *(*fopen_fn)(const char *, const char *);

/* ---- faults ---- */

struct faults {
	// hw_params makes both HW_REFINE and HW_PARAMS answer EINVAL. xrun strikes once per open,
	// because open_node clears xrun_done, while xrun_always strikes each transfer that gets as far
	// as that check.
	bool enoent, ebusy, hw_params, sw_params, eio, xrun, xrun_always;
	bool drain;
	// calloc fails each vcard_calloc call once the faults are read; malloc fails just the requests
	// whose size equals malloc_size exactly.
	bool calloc, malloc;
	unsigned long long malloc_size;
	/* a counted overrun/underrun: once at xrun_at, or every xrun_every */
	bool xrun_at, xrun_every;
	// Both count frames moved by READI or WRITEI since the open, not bytes and not frames played.
	unsigned long long xrun_at_frames, xrun_every_frames;
	// chunk limits a single transfer, stop_at the total since the open. The word "stall" also sets
	// stop_at but leaves its frame count at 0, so nothing moves at all.
	bool chunk, stop_at;
	unsigned long long chunk_frames, stop_at_frames;
	bool prepare;
	unsigned long long prepare_nth;	/* 0: every PREPARE */
	bool read_eio, read_short;
	unsigned long long read_short_bytes;
};

static struct faults faults;
// Set last in read_faults. The allocators test it first, so an allocation made while the words are
// still being parsed does not meet a half-read fault.
static volatile int faults_ready;

/*
 * One word of VCARD_FAULT: "name" or "name=<n>".  A fault that needs its
 * number is ignored without one.
 */
static void read_fault(const char *w, size_t n)
{
	// A NULL value pointer marks a fault that takes no number. prepare has a pointer but does not
	// need its number, so it is accepted both ways.
	const struct {
		const char *name;
		bool *on;
		unsigned long long *value;
		bool needs_value;
	} names[] = {
		{"enoent", &faults.enoent, NULL, false},
		{"ebusy", &faults.ebusy, NULL, false},
		{"hw_params", &faults.hw_params, NULL, false},
		{"sw_params", &faults.sw_params, NULL, false},
		{"eio", &faults.eio, NULL, false},
		{"xrun", &faults.xrun, NULL, false},
		{"xrun_always", &faults.xrun_always, NULL, false},
		{"drain", &faults.drain, NULL, false},
		{"calloc", &faults.calloc, NULL, false},
		{"malloc", &faults.malloc, &faults.malloc_size, true},
		{"xrun_at", &faults.xrun_at, &faults.xrun_at_frames, true},
		{"xrun_every", &faults.xrun_every, &faults.xrun_every_frames,
		    true},
		{"chunk", &faults.chunk, &faults.chunk_frames, true},
		{"stall", &faults.stop_at, NULL, false},
		{"stop_at", &faults.stop_at, &faults.stop_at_frames, true},
		{"prepare", &faults.prepare, &faults.prepare_nth, false},
		{"read_eio", &faults.read_eio, NULL, false},
		{"read_short", &faults.read_short, &faults.read_short_bytes,
		    true},
	};
	// The word ends at n and not at a terminator, so the search must be bounded or it would find
	// the '=' of a later word.
	const char *eq = static_cast<const char *>(memchr(w, '=', n));
	// For "xrun_at=4096" n is 12 and the '=' sits at offset 7, so the name compared is the first 7
	// characters.
	size_t len = eq ? (size_t)(eq - w) : n;

	for (const auto &f : names) {
		// The length must match as well as the characters; otherwise "xrun" would also switch on
		// "xrun_at" and "xrun_always".
		if (strlen(f.name) != len || memcmp(w, f.name, len) != 0)
			continue;
		// A number on a fault that takes none voids the word: "eio=3" switches nothing on.
		if (eq != NULL && f.value == NULL)
			continue;
		if (eq == NULL && f.needs_value)
			continue;
		*f.on = true;
		// strtoull stops at the comma before the next word, so the word needs no copy. Text
		// without digits reads as 0.
		if (eq != NULL)
			*f.value = strtoull(eq + 1, NULL, 10);
	}
}

// Runs its parse once. Besides vcard_init, open_node and fopen_path call it, so a call that comes
// before the constructor still sees the faults.
static void read_faults(void)
{
	const char *s = getenv("VCARD_FAULT");

	if (faults_ready)
		return;
	while (s != NULL && *s != '\0') {
		const char *end = strchr(s, ',');
		size_t n = end ? (size_t)(end - s) : strlen(s);

		read_fault(s, n);
		// "eio,chunk=256" gives a word of 3 characters and then one of 9. After a trailing comma s
		// points at the terminator and the loop ends.
		s = end ? end + 1 : NULL;
	}
	/* a count of 0 would overrun without end */
	if (faults.xrun_every && faults.xrun_every_frames == 0)
		faults.xrun_every = false;
	// With a count of 0, allowed would cut each transfer to nothing, which is what "stall" already
	// does.
	if (faults.chunk && faults.chunk_frames == 0)
		faults.chunk = false;
	faults_ready = 1;
}

/* ---- the real functions ---- */

static void *next_symbol(void **slot, const char *name)
{
	// RTLD_NEXT searches the libraries after this one; a default lookup would find the interposer
	// again and recurse. A lookup that fails leaves the slot NULL and is tried again on the next
	// call.
	if (*slot == NULL)
		*slot = dlsym(RTLD_NEXT, name);
	return *slot;
}

static void *next_open_p, *next_open64_p, *next_openat_p, *next_openat64_p;
static void *next_open_2_p, *next_open64_2_p, *next_openat_2_p;
static void *next_openat64_2_p, *next_ioctl_p, *next_close_p;
static void *next_fopen_p, *next_fopen64_p;

// Opens the card's own files without passing through vcard_open. The mode is always handed over;
// the C library looks at it just when the flags create a file.
static int real_open(const char *path, int flags, mode_t mode = 0)
{
	open_fn f = (open_fn)next_symbol(&next_open_p, "open");

	return f(path, flags, mode);
}

// Code that holds streams_lock must close descriptors through this. vcard_close takes that lock,
// which is not recursive, so a plain close from log_line or close_stream would deadlock.
static int real_close(int fd)
{
	close_fn f = (close_fn)next_symbol(&next_close_p, "close");

	return f(fd);
}

/* ---- allocation ---- */

/*
 * dlsym may allocate before the real allocator is known; such requests are
 * served from here and never given back.
 */
static char early_pool[8192] __attribute__((aligned(16)));
// Bytes handed out so far, a multiple of 16 that only grows.
static size_t early_used;
// Nonzero while dlsym is looking the allocators up. An allocation dlsym makes meanwhile is then
// served from the pool instead of starting the lookup again.
static int resolving_alloc;

typedef void *(*malloc_fn)(size_t);
typedef void *(*calloc_fn)(size_t, size_t);
typedef void *(*realloc_fn)(void *, size_t);
typedef void (*free_fn)(void *);

static malloc_fn next_malloc;
static calloc_fn next_calloc;
static realloc_fn next_realloc;
static free_fn next_free;

// Hands out the next piece of the pool. Sizes round up to 16 to keep the alignment, so a request
// for 20 bytes uses 32.
static void *early_alloc(size_t size)
{
	size_t n = (size + 15) & ~(size_t)15;
	void *p;

	// The first test catches a size so large that the rounding wrapped. The second compares with
	// what is left by subtraction, which cannot wrap because early_used never exceeds the pool.
	if (n < size || n > sizeof(early_pool) - early_used)
		return NULL;
	p = early_pool + early_used;
	early_used += n;
	return p;
}

// Tells vcard_free and vcard_realloc which pointers the real allocator has never seen and must not
// be given.
static bool in_early_pool(const void *p)
{
	const char *c = static_cast<const char *>(p);

	return c >= early_pool && c < early_pool + sizeof(early_pool);
}

// Looks up the four real allocators together and returns false while that is in progress or when
// malloc was not found.
static bool resolve_alloc(void)
{
	if (next_malloc != NULL)
		return true;
	if (resolving_alloc)
		return false;
	resolving_alloc = 1;
	next_calloc = (calloc_fn)dlsym(RTLD_NEXT, "calloc");
	next_realloc = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
	next_free = (free_fn)dlsym(RTLD_NEXT, "free");
	// Assigned last, because a non-NULL next_malloc is what marks the whole set as resolved.
	next_malloc = (malloc_fn)dlsym(RTLD_NEXT, "malloc");
	resolving_alloc = 0;
	return next_malloc != NULL;
}

void *vcard_malloc(size_t size)
{
	// With malloc=4096 a request for 4096 bytes fails and one for 4095 succeeds, so a test can
	// single out one allocation by its size.
	if (faults_ready && faults.malloc && size == faults.malloc_size) {
		errno = ENOMEM;
		return NULL;
	}
	if (!resolve_alloc())
		return early_alloc(size);
	return next_malloc(size);
}

void *vcard_calloc(size_t n, size_t size)
{
	if (faults_ready && faults.calloc) {
		errno = ENOMEM;
		return NULL;
	}
	if (!resolve_alloc() || next_calloc == NULL) {
		// early_alloc gets just the product, so an overflow has to be caught before multiplying.
		// Pool bytes are never handed out twice, which is why they are still zero here.
		if (size != 0 && n > SIZE_MAX / size)
			return NULL;
		return early_alloc(n * size);	/* static, so zeroed */
	}
	return next_calloc(n, size);
}

void *vcard_realloc(void *p, size_t size)
{
	// The pool keeps no block sizes, so the copy is bounded by the new size and by the pool's end:
	// from offset 8000 at most 192 bytes are copied. It may take in bytes beyond the old block,
	// and the old block is not reclaimed.
	if (in_early_pool(p)) {
		size_t left = early_pool + sizeof(early_pool) -
		    static_cast<char *>(p);
		void *q = vcard_malloc(size);

		if (q != NULL)
			memcpy(q, p, size < left ? size : left);
		return q;
	}
	// Until the real realloc is known only a NULL pointer can be served, as a plain allocation.
	// The size of any other block is unknown here, so it cannot be moved.
	if (!resolve_alloc() || next_realloc == NULL)
		return p == NULL ? early_alloc(size) : NULL;
	return next_realloc(p, size);
}

void vcard_free(void *p)
{
	if (p == NULL || in_early_pool(p))
		return;
	if (resolve_alloc() && next_free != NULL)
		next_free(p);
}

// Runs when the library is loaded, before main, so the program's own code finds the allocation
// faults armed and the real allocators resolved.
__attribute__((constructor)) static void vcard_init(void)
{
	read_faults();
	resolve_alloc();
}

/* ---- the log ---- */

struct errno_name {
	int err;
	const char *name;
};

static const struct errno_name errno_names[] = {
	{EPERM, "EPERM"}, {ENOENT, "ENOENT"}, {EINTR, "EINTR"},
	{EIO, "EIO"}, {ENXIO, "ENXIO"}, {EBADF, "EBADF"},
	{EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},
	{EFAULT, "EFAULT"}, {EBUSY, "EBUSY"}, {ENODEV, "ENODEV"},
	{EINVAL, "EINVAL"}, {ENFILE, "ENFILE"}, {EMFILE, "EMFILE"},
	{ENOTTY, "ENOTTY"}, {ENOSPC, "ENOSPC"}, {EPIPE, "EPIPE"},
	{EBADFD, "EBADFD"}, {ESTRPIPE, "ESTRPIPE"},
};

// Returns either a constant from the table or buf, so the result is good only as long as buf is. A
// value that is not in the table, such as 200, becomes "E200".
static const char *errno_name(int err, char *buf, size_t size)
{
	for (const struct errno_name &e : errno_names)
		if (e.err == err)
			return e.name;
	snprintf(buf, size, "E%d", err);
	return buf;
}

/* One write per line on an O_APPEND descriptor keeps lines whole. */
__attribute__((format(printf, 1, 2)))
static void log_line(const char *fmt, ...)
{
	const char *path = getenv("VCARD_LOG");
	char line[512];
	va_list ap;
	// Callers log between a failed call and its return to the program, so the errno the program is
	// about to read must survive the open, write and close below.
	int saved = errno;
	int n, fd;

	if (path == NULL || *path == '\0')
		return;
	va_start(ap, fmt);
	// The bound leaves room for the newline: of the 512 bytes at most 510 are text.
	n = vsnprintf(line, sizeof(line) - 1, fmt, ap);
	va_end(ap);
	if (n < 0)
		n = 0;
	// vsnprintf returns the length the full text would have had, so a cut line reports too much.
	// Clamping to 510 puts the newline at index 510, right after the text.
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
	errno = saved;
}

/* "1024" or "-EPIPE" */
static const char *result_text(long result, char *buf, size_t size)
{
	char name[16];

	if (result >= 0)
		snprintf(buf, size, "%ld", result);
	else
		snprintf(buf, size, "-%s",
		    errno_name((int)-result, name, sizeof(name)));
	return buf;
}

/* ---- streams ---- */

enum {
	// Counts are in frames, rates in Hz. The longest period times the most periods would be 262144
	// frames, so HW_BUFFER_MAX is what limits the largest buffer. The smallest buffer has no
	// constant: refine_space takes 32 * 2 = 64.
	HW_CHANNELS_MIN = 1, HW_CHANNELS_MAX = 2,
	HW_RATE_MIN = 8000, HW_RATE_MAX = 48000,
	HW_PERIOD_MIN = 32, HW_PERIOD_MAX = 8192,
	HW_PERIODS_MIN = 2, HW_PERIODS_MAX = 32,
	HW_BUFFER_MAX = 65536,
};

static const unsigned int hw_info = SNDRV_PCM_INFO_INTERLEAVED |
    SNDRV_PCM_INFO_BLOCK_TRANSFER | SNDRV_PCM_INFO_MMAP |
    SNDRV_PCM_INFO_MMAP_VALID;

// All that is known of one open direction. open_node zeroes it, so counters, settings and one-time
// faults start afresh with each open.
struct stream {
	bool in_use;
	int fd;
	bool capture;
	char node[32];
	snd_pcm_state_t state;

	// From here to sample_bytes the values come from setup and hold once hw_params has succeeded.
	// A frame is one sample for each channel, so frame_bytes is sample_bytes * channels.
	snd_pcm_access_t access;
	snd_pcm_format_t format;
	unsigned int channels, rate, period_size, periods;
	snd_pcm_uframes_t buffer_size;
	unsigned int frame_bytes, sample_bytes;

	// In frames. start_threshold decides when a transfer starts the stream, and stop_threshold how
	// far an underrun empties the playback queue.
	snd_pcm_uframes_t start_threshold, stop_threshold;
	snd_pcm_uframes_t silence_threshold, silence_size;
	snd_pcm_uframes_t avail_min, boundary;
	unsigned int user_pversion;
	int tstamp_type;

	/* playback: the frames written and not yet played, oldest first */
	char *buf;
	// The mapped length, kept because munmap needs it.
	size_t buf_bytes;
	// At most buffer_size. It stays 0 on a capture stream, which has no buffer.
	snd_pcm_uframes_t queued;

	int file_fd;		/* capture source or playback sink */
	// A capture file was named but could not be opened. The stream then delivers no frames, where
	// an unnamed file would mean the pattern.
	bool source_missing;
	// limited says that limit holds a frame count. exhausted records that the source once gave
	// less than it was asked for, so the next read ends the stream.
	bool limited, exhausted, xrun_done;
	unsigned long long limit;
	unsigned long long pos;		/* capture: source frames used or lost */
	unsigned long long moved;	/* frames played or captured */
	unsigned long long dropped;

	unsigned long long xferred;	/* frames moved by READI/WRITEI */
	bool xrun_pending;
	unsigned long long next_xrun;	/* at this many frames xferred */
	// PREPARE attempts that passed the state checks, including those made to fail; prepare_nth is
	// compared with it.
	unsigned long long prepares;
};

/* One substream per direction, as on a simple card. */
static struct stream streams[2];
// Lets find_stream answer at once while no device is open, the case for a program's other
// descriptors.
static int open_streams;
// Guards streams[]. It is held throughout node_ioctl, so ioctls on the two streams run one at a
// time.
static pthread_mutex_t streams_lock = PTHREAD_MUTEX_INITIALIZER;

static struct stream *find_stream(int fd)
{
	if (fd < 0 || __atomic_load_n(&open_streams, __ATOMIC_ACQUIRE) == 0)
		return NULL;
	for (struct stream &s : streams)
		if (s.in_use && s.fd == fd)
			return &s;
	return NULL;
}

// Asks the real descriptor each time, so an O_NONBLOCK set or cleared with fcntl after the open
// takes effect on the next transfer or drain.
static bool fd_nonblocking(int fd)
{
	int flags = fcntl(fd, F_GETFL);

	return flags >= 0 && (flags & O_NONBLOCK);
}

// Clears queued without counting it. Where frames may still be waiting, drop_queued has to run
// first so that they reach the dropped total.
static void free_buffer(struct stream *s)
{
	if (s->buf != NULL)
		munmap(s->buf, s->buf_bytes);
	s->buf = NULL;
	s->buf_bytes = 0;
	s->queued = 0;
}

static void drop_queued(struct stream *s)
{
	s->dropped += s->queued;
	s->queued = 0;
}

// The common way into RUNNING, so a start by ioctl, by threshold or by a drain leaves the same log
// line.
static void set_running(struct stream *s)
{
	s->state = SNDRV_PCM_STATE_RUNNING;
	log_line("start");
}

/* The oldest n queued frames reach the speaker (and VCARD_PLAYBACK). */
static void play_out(struct stream *s, snd_pcm_uframes_t n)
{
	size_t bytes = (size_t)n * s->frame_bytes;
	size_t done = 0;

	// A failed write ends the copying to the file, but the frames still count as played below.
	while (s->file_fd >= 0 && done < bytes) {
		ssize_t w = write(s->file_fd, s->buf + done, bytes - done);

		if (w <= 0)
			break;
		done += w;
	}
	// Moves what remains to the front, because writers append at buf + queued frames and the
	// oldest frame must be at offset 0. With 100 frames queued and 30 played, 70 are moved. The
	// ranges may overlap, hence memmove; n must not exceed queued.
	memmove(s->buf, s->buf + bytes,
	    (size_t)(s->queued - n) * s->frame_bytes);
	s->queued -= n;
	s->moved += n;
}

/* ---- open and close ---- */

struct node {
	unsigned int card, device;
	bool capture;
};

// Needs at least one digit and stops at the first other character. The cursor and the value are
// written only on success.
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

/* /dev/snd/pcmC<card>D<device><c|p> */
static bool parse_node(const char *path, struct node *n)
{
	static const char prefix[] = "/dev/snd/pcmC";
	const char *p = path;

	if (p == NULL || strncmp(p, prefix, sizeof(prefix) - 1) != 0)
		return false;
	p += sizeof(prefix) - 1;
	if (!parse_digits(&p, &n->card) || *p++ != 'D' ||
	    !parse_digits(&p, &n->device))
		return false;
	// Nothing may follow the direction letter. "/dev/snd/pcmC0D0c" is capture on card 0, device 0,
	// while the same path with one more character is no node and goes to the real open.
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
	struct timespec t = {30, 0};

	// nanosleep writes the time left back into t, so a signal does not change the total of 30
	// seconds.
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
			s->file_fd = real_open(play, O_WRONLY | O_CREAT |
			    O_TRUNC | O_CLOEXEC, 0644);
		if (play != NULL && *play != '\0' && s->file_fd < 0)
			log_line("playback %s error=%s", play,
			    errno_name(errno, name, sizeof(name)));
		return;
	}
	// When the file cannot be opened this is remembered in source_missing, so that capture_frames
	// does not fall back to the pattern.
	if (cap != NULL && *cap != '\0') {
		s->file_fd = real_open(cap, O_RDONLY | O_CLOEXEC);
		s->source_missing = s->file_fd < 0;
		if (s->source_missing)
			log_line("capture %s error=%s", cap,
			    errno_name(errno, name, sizeof(name)));
	}
	// The limit applies to file and pattern alike. A text without digits reads as 0, and the first
	// read that reaches the source then ends the stream.
	if (frames != NULL && *frames != '\0') {
		s->limited = true;
		s->limit = strtoull(frames, NULL, 10);
	}
}

static int open_node(const char *path, const struct node *n, int flags)
{
	struct stream *s;
	bool busy;
	int fd;

	read_faults();
	// parse_node accepts any card and device number, so nodes other than card 0, device 0 are
	// refused here and never reach real hardware.
	if (n->card != 0 || n->device != 0 || faults.enoent)
		return open_failed(path, ENOENT);
	s = &streams[n->capture ? 1 : 0];
	pthread_mutex_lock(&streams_lock);
	busy = faults.ebusy || s->in_use;
	pthread_mutex_unlock(&streams_lock);
	// The wait happens without the lock, so the holder of the device can go on using and closing
	// it. The open is not tried again afterwards: it fails with EBUSY even if the device came
	// free.
	if (busy) {
		if (!(flags & O_NONBLOCK))
			wait_busy();
		return open_failed(path, EBUSY);
	}

	/* A real descriptor, so fcntl works on it and keeps O_NONBLOCK. */
	fd = real_open("/dev/null", O_RDWR | (flags & (O_NONBLOCK | O_CLOEXEC)));
	if (fd < 0)
		return open_failed(path, errno);
	pthread_mutex_lock(&streams_lock);
	// The lock was released while the descriptor was opened, so another thread may have taken the
	// stream since the first test.
	if (s->in_use) {
		pthread_mutex_unlock(&streams_lock);
		real_close(fd);
		return open_failed(path, EBUSY);
	}
	memset(s, 0, sizeof(*s));
	s->in_use = true;
	s->fd = fd;
	s->capture = n->capture;
	snprintf(s->node, sizeof(s->node), "%s", path);
	s->state = SNDRV_PCM_STATE_OPEN;
	s->xrun_pending = faults.xrun_at || faults.xrun_every;
	// With both faults set, xrun_at fixes the first overrun and overrun schedules the later ones
	// from xrun_every.
	s->next_xrun = faults.xrun_at ? faults.xrun_at_frames :
	    faults.xrun_every_frames;
	log_line("open %s %c nonblock=%d", path, n->capture ? 'c' : 'p',
	    (flags & O_NONBLOCK) ? 1 : 0);
	open_files(s);
	// Raised after the stream is filled in, with release order to match the acquire load in
	// find_stream.
	__atomic_add_fetch(&open_streams, 1, __ATOMIC_RELEASE);
	pthread_mutex_unlock(&streams_lock);
	return fd;
}

/* The kernel's release: whatever is still queued never plays. */
static void close_stream(struct stream *s)
{
	if (s->capture) {
		log_line("close captured=%llu", s->moved);
	} else {
		// Runs before the log line so that the dropped count includes what was still waiting.
		drop_queued(s);
		log_line("close played=%llu dropped=%llu", s->moved,
		    s->dropped);
	}
	if (s->file_fd >= 0)
		real_close(s->file_fd);
	free_buffer(s);
	s->in_use = false;
	__atomic_sub_fetch(&open_streams, 1, __ATOMIC_RELEASE);
}

// The mode argument exists only when the flags create a file, and reading an absent one is
// undefined. O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared; otherwise
// opening a directory would count as creating. A mode_t narrower than int is passed promoted,
// hence unsigned int.
static mode_t open_mode(int flags, va_list ap)
{
	if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
		return (mode_t)va_arg(ap, unsigned int);
	return 0;
}

/* Which real function a call goes on to when the path is no node. */
enum open_kind { PLAIN, AT, FORTIFIED, FORTIFIED_AT };

// Where the path-taking open variants meet. Device paths are absolute, so dirfd does not matter
// for them. slot has to be the cache that belongs to name, since next_symbol returns whatever it
// already holds.
static int open_path(enum open_kind kind, void **slot, const char *name,
    int dirfd, const char *path, int flags, mode_t mode)
{
	struct node n;
	void *f;

	if (parse_node(path, &n))
		return open_node(path, &n, flags);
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

// A macro, because va_start has to be used in the variadic function itself.
#define OPEN_MODE(flags, mode) do { \
	va_list ap; \
	va_start(ap, flags); \
	mode = open_mode(flags, ap); \
	va_end(ap); \
} while (0)

int vcard_open(const char *path, int flags, ...)
{
	mode_t mode;

	OPEN_MODE(flags, mode);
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

// The fortified entries have no mode parameter; the 0 passed here is not forwarded.
int vcard_open_2(const char *path, int flags)
{
	return open_path(FORTIFIED, &next_open_2_p, "__open_2", -1, path,
	    flags, 0);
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
	struct stream *s;

	pthread_mutex_lock(&streams_lock);
	s = find_stream(fd);
	// The stream is released before the descriptor is closed. The other way round, the number
	// could be reused by another open in between, and calls on that file would be taken for the
	// device.
	if (s != NULL)
		close_stream(s);
	pthread_mutex_unlock(&streams_lock);
	return real_close(fd);
}

/* ---- the programs' file ---- */

/*
 * The programs' own file, "audio.raw": its fopen is logged, so a test sees
 * whether the device was closed first, and with a file fault its reading
 * is a stream over the real file that measures the file's size but fails
 * (read_eio) or stops short (read_short=<bytes>), as some /sys files do.
 */
struct audio_file {
	bool in_use;
	int fd;
	// The offset in the real file, which audio_read compares with the read_short limit and
	// audio_seek resets.
	off64_t pos;
};

// Four faulty streams can be open at once; open_faulty answers EMFILE for a fifth.
static struct audio_file audio_files[4];

// Compares the last path component only: "data/audio.raw" matches and "myaudio.raw" does not.
static bool is_audio_file(const char *path)
{
	const char *slash = path != NULL ? strrchr(path, '/') : NULL;

	return path != NULL && strcmp(slash ? slash + 1 : path,
	    "audio.raw") == 0;
}

static ssize_t audio_read(void *cookie, char *buf, size_t size)
{
	struct audio_file *f = static_cast<struct audio_file *>(cookie);
	ssize_t n;

	if (faults.read_eio) {
		errno = EIO;
		return -1;
	}
	if (faults.read_short) {
		uint64_t end = faults.read_short_bytes;

		// With read_short=1000 and the position at 900, a read of 4096 bytes is cut to 100. The
		// next one finds the position at 1000 and returns 0, which stdio takes as end of file.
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
	// Seeks the real file without regard to the faults, so a seek to the end still reports the
	// full size.
	off64_t at = lseek64(f->fd, *offset, whence);

	if (at < 0)
		return -1;
	f->pos = at;
	*offset = at;
	return 0;
}

// Called by stdio on fclose, and by open_faulty when no stream could be made.
static int audio_close(void *cookie)
{
	struct audio_file *f = static_cast<struct audio_file *>(cookie);
	int err = real_close(f->fd);

	f->in_use = false;
	return err;
}

static FILE *open_faulty(const char *path)
{
	static const cookie_io_functions_t io = {audio_read, NULL, audio_seek,
	    audio_close};
	struct audio_file *f = NULL;
	FILE *file;

	for (struct audio_file &a : audio_files)
		if (!a.in_use && f == NULL)
			f = &a;
	if (f == NULL) {
		errno = EMFILE;
		return NULL;
	}
	f->fd = real_open(path, O_RDONLY | O_CLOEXEC);
	if (f->fd < 0)
		return NULL;
	f->pos = 0;
	f->in_use = true;
	// The cookie points into the static table, so it stays valid until audio_close frees the slot.
	file = fopencookie(f, "rb", io);
	if (file == NULL) {
		// audio_close may change errno, and the caller should see why fopencookie failed.
		int err = errno;

		audio_close(f);
		errno = err;
	}
	return file;
}

static FILE *fopen_path(void **slot, const char *name, const char *path,
    const char *mode)
{
	char err[16];
	FILE *file;

	if (!is_audio_file(path))
		return ((fopen_fn)next_symbol(slot, name))(path, mode);
	read_faults();
	// Only the mode "rb" gets the faulty stream; with other modes the real fopen is called even
	// when a read fault is set.
	if ((faults.read_eio || faults.read_short) && strcmp(mode, "rb") == 0)
		file = open_faulty(path);
	else
		file = ((fopen_fn)next_symbol(slot, name))(path, mode);
	if (file == NULL)
		log_line("fopen %s %s error=%s", path, mode,
		    errno_name(errno, err, sizeof(err)));
	else
		log_line("fopen %s %s", path, mode);
	return file;
}

FILE *vcard_fopen(const char *path, const char *mode)
{
	return fopen_path(&next_fopen_p, "fopen", path, mode);
}

FILE *vcard_fopen64(const char *path, const char *mode)
{
	return fopen_path(&next_fopen64_p, "fopen64", path, mode);
}

/* ---- hardware parameters ---- */

static struct snd_mask *param_mask(struct snd_pcm_hw_params *p, int param)
{
	return &p->masks[param - SNDRV_PCM_HW_PARAM_FIRST_MASK];
}

// The array starts at the first interval parameter, so the rate, number 11 with the first interval
// at 8, is element 3.
static struct snd_interval *param_interval(struct snd_pcm_hw_params *p,
    int param)
{
	return &p->intervals[param - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL];
}

// Masks are arrays of 32-bit words: bit 10 is in word 0, and bit 40 is bit 8 of word 1.
static bool mask_test(const struct snd_mask *m, unsigned int bit)
{
	return (m->bits[bit / 32] >> (bit % 32)) & 1;
}

static void mask_only(struct snd_mask *m, unsigned int bit)
{
	memset(m, 0, sizeof(*m));
	m->bits[bit / 32] = 1u << (bit % 32);
}

/* Integer range [lo, hi]; empty when lo > hi. */
struct range {
	uint64_t lo, hi;
};

static bool range_empty(const struct range &r)
{
	return r.lo > r.hi;
}

// Intersects r with [lo, hi]. If they do not overlap, lo ends up above hi, which range_empty
// recognises.
static void range_clip(struct range *r, uint64_t lo, uint64_t hi)
{
	if (lo > r->lo)
		r->lo = lo;
	if (hi < r->hi)
		r->hi = hi;
}

/*
 * Narrows r, a range of integers x, to those whose x * num / den lies in
 * the interval: how a count of frames meets a limit in bytes or in
 * microseconds.  Open ends exclude their bound.
 */
static void range_meet(struct range *r, const struct snd_interval *i,
    uint64_t num, uint64_t den)
{
	// Works on x * num against bound * den, so that nothing is lost to an early division. For 1000
	// to 4096 bytes with 8-byte frames, num is 8 and den 1. The lower end rounds up, (1000 + 7) /
	// 8 = 125, and the upper rounds down, 4096 / 8 = 512.
	uint64_t m = (uint64_t)i->min * den, M = (uint64_t)i->max * den;
	// An open minimum needs strictly more: above 1000 bytes the first whole frame count is 1000 /
	// 8 + 1 = 126.
	uint64_t lo = i->openmin ? m / num + 1 : (m + num - 1) / num;
	uint64_t hi;

	// An open maximum of 0 admits nothing, and M - 1 below would wrap round to a huge bound. The
	// range from 1 to 0 stands for empty.
	if (i->empty || (i->openmax && M == 0)) {
		r->lo = 1;
		r->hi = 0;
		return;
	}
	hi = i->openmax ? (M - 1) / num : M / num;
	range_clip(r, lo, hi);
}

static void interval_set(struct snd_interval *i, unsigned int value)
{
	memset(i, 0, sizeof(*i));
	i->min = value;
	i->max = value;
	i->integer = 1;
}

/* Writes num / den, or the open interval around it when it is no integer,
 * as the kernel shows a period time of a fractional microsecond count. */
static void interval_set_ratio(struct snd_interval *i, uint64_t num,
    uint64_t den)
{
	// 480 frames at 48000 Hz are exactly 10000 microseconds and give a single integer. 1024 frames
	// are 21333.3, written as the open interval between 21333 and 21334.
	uint64_t v = num / den;

	memset(i, 0, sizeof(*i));
	i->min = v > UINT_MAX ? UINT_MAX : (unsigned int)v;
	i->max = i->min;
	if (num % den == 0) {
		i->integer = 1;
		return;
	}
	i->max = i->min + 1;
	i->openmin = 1;
	i->openmax = 1;
}

static void interval_set_range(struct snd_interval *i, uint64_t lo,
    uint64_t hi)
{
	memset(i, 0, sizeof(*i));
	i->min = lo > UINT_MAX ? UINT_MAX : (unsigned int)lo;
	i->max = hi > UINT_MAX ? UINT_MAX : (unsigned int)hi;
	i->integer = 1;
}

// struct space's formats[] uses the same indices, and choose tries the entries in this order, so
// S16_LE wins when both are possible.
static const snd_pcm_format_t hw_formats[] = {
	SNDRV_PCM_FORMAT_S16_LE, SNDRV_PCM_FORMAT_S32_LE,
};

static unsigned int format_bits(snd_pcm_format_t format)
{
	return format == SNDRV_PCM_FORMAT_S16_LE ? 16 : 32;
}

static bool access_allowed(unsigned int a)
{
	return a == (unsigned int)SNDRV_PCM_ACCESS_MMAP_INTERLEAVED ||
	    a == (unsigned int)SNDRV_PCM_ACCESS_RW_INTERLEAVED;
}

/* What the hardware and the request allow, before anything is chosen. */
struct space {
	struct range access;	/* as bit numbers; only the ends matter */
	bool formats[2];	/* per hw_formats */
	struct range sample_bits, channels, rate;
	struct range period_size, periods, buffer_size, tick;
};

static struct range interval_range(struct snd_pcm_hw_params *p, int param,
    uint64_t lo, uint64_t hi)
{
	struct range r = {lo, hi};

	range_meet(&r, param_interval(p, param), 1, 1);
	return r;
}

// Narrows each parameter by itself and returns false as soon as one has no value left. It only
// reads p, so callers can still refuse without having changed the request. How period, periods and
// buffer fit together is settled in choose.
static bool refine_space(struct snd_pcm_hw_params *p, struct space *sp)
{
	const struct snd_mask *access = param_mask(p, SNDRV_PCM_HW_PARAM_ACCESS);
	const struct snd_mask *format = param_mask(p, SNDRV_PCM_HW_PARAM_FORMAT);
	const struct snd_mask *sub = param_mask(p, SNDRV_PCM_HW_PARAM_SUBFORMAT);
	bool any_format = false;

	// Starts empty; the first allowed bit sets the low end and each later one moves the high end.
	// If both accesses are asked for, the range runs from 0 to 3, though 1 and 2 are not offered.
	sp->access.lo = 1;
	sp->access.hi = 0;
	for (unsigned int a = 0; a <= SNDRV_PCM_ACCESS_LAST; a++) {
		if (!access_allowed(a) || !mask_test(access, a))
			continue;
		if (range_empty(sp->access))
			sp->access.lo = a;
		sp->access.hi = a;
	}
	if (range_empty(sp->access) ||
	    !mask_test(sub, SNDRV_PCM_SUBFORMAT_STD))
		return false;

	sp->sample_bits = interval_range(p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS,
	    0, UINT_MAX);
	for (size_t k = 0; k < 2; k++) {
		unsigned int bits = format_bits(hw_formats[k]);

		// A format must be in the mask and also fit the sample width: a request for 24 to 32 bits
		// leaves only S32_LE.
		sp->formats[k] = mask_test(format, hw_formats[k]) &&
		    bits >= sp->sample_bits.lo && bits <= sp->sample_bits.hi;
		any_format |= sp->formats[k];
	}
	if (!any_format)
		return false;

	sp->channels = interval_range(p, SNDRV_PCM_HW_PARAM_CHANNELS,
	    HW_CHANNELS_MIN, HW_CHANNELS_MAX);
	sp->rate = interval_range(p, SNDRV_PCM_HW_PARAM_RATE, HW_RATE_MIN,
	    HW_RATE_MAX);
	sp->period_size = interval_range(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE,
	    HW_PERIOD_MIN, HW_PERIOD_MAX);
	sp->periods = interval_range(p, SNDRV_PCM_HW_PARAM_PERIODS,
	    HW_PERIODS_MIN, HW_PERIODS_MAX);
	sp->buffer_size = interval_range(p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE,
	    (uint64_t)HW_PERIOD_MIN * HW_PERIODS_MIN, HW_BUFFER_MAX);
	sp->tick = interval_range(p, SNDRV_PCM_HW_PARAM_TICK_TIME, 0,
	    UINT_MAX);
	return !range_empty(sp->channels) && !range_empty(sp->rate) &&
	    !range_empty(sp->period_size) && !range_empty(sp->periods) &&
	    !range_empty(sp->buffer_size) && !range_empty(sp->tick);
}

/* The frame-count limits that byte and time intervals imply once the frame
 * size and the rate are known. */
static void frames_meet(struct snd_pcm_hw_params *p, struct range *r,
    int bytes_param, int time_param, unsigned int frame_bytes,
    unsigned int rate)
{
	range_meet(r, param_interval(p, bytes_param), frame_bytes, 1);
	range_meet(r, param_interval(p, time_param), 1000000, rate);
}

struct choice {
	unsigned int access, format, sample_bits, channels, rate;
	unsigned int period_size, periods, buffer_size, tick;
};

/*
 * The kernel's order: the first access, format and subformat, the fewest
 * channels, the lowest rate, the shortest period, then the largest buffer.
 */
static bool choose(struct snd_pcm_hw_params *p, const struct space *sp,
    struct choice *c)
{
	struct range ch, period, buffer;
	unsigned int frame_bytes;
	size_t k;

	c->access = (unsigned int)sp->access.lo;
	// Takes the first format for which the frame width leaves a channel count. For 64-bit frames
	// S16_LE would need 4 channels and is passed over, and S32_LE fits with 2. After the break
	// sample_bits and ch belong to the chosen format.
	for (k = 0; k < 2; k++) {
		c->sample_bits = format_bits(hw_formats[k]);
		ch = sp->channels;
		range_meet(&ch, param_interval(p, SNDRV_PCM_HW_PARAM_FRAME_BITS),
		    c->sample_bits, 1);
		if (sp->formats[k] && !range_empty(ch))
			break;
	}
	if (k == 2)
		return false;
	c->format = hw_formats[k];
	c->channels = (unsigned int)ch.lo;
	c->rate = (unsigned int)sp->rate.lo;
	frame_bytes = c->sample_bits / 8 * c->channels;

	period = sp->period_size;
	frames_meet(p, &period, SNDRV_PCM_HW_PARAM_PERIOD_BYTES,
	    SNDRV_PCM_HW_PARAM_PERIOD_TIME, frame_bytes, c->rate);
	buffer = sp->buffer_size;
	frames_meet(p, &buffer, SNDRV_PCM_HW_PARAM_BUFFER_BYTES,
	    SNDRV_PCM_HW_PARAM_BUFFER_TIME, frame_bytes, c->rate);
	if (range_empty(period) || range_empty(buffer))
		return false;
	// Tries periods from the shortest up and takes the first that has a whole number of periods
	// inside the buffer range.
	for (uint64_t ps = period.lo; ps <= period.hi; ps++) {
		struct range n = sp->periods;

		// The lower bound rounds up and the upper rounds down. A buffer fixed at 3000 frames with
		// a period of 1024 needs at least 3 periods and at most 2, so it is empty and the request
		// fails.
		range_clip(&n, (buffer.lo + ps - 1) / ps, buffer.hi / ps);
		if (range_empty(n))
			continue;
		c->period_size = (unsigned int)ps;
		c->periods = (unsigned int)n.hi;
		c->buffer_size = c->period_size * c->periods;
		c->tick = (unsigned int)sp->tick.lo;
		return true;
	}
	return false;
}

// write_frames_value and write_frames_range reach the time and byte parameters as size_param - 1
// and size_param + 1, which holds only with this numbering.
static_assert(SNDRV_PCM_HW_PARAM_PERIOD_TIME + 1 ==
    SNDRV_PCM_HW_PARAM_PERIOD_SIZE && SNDRV_PCM_HW_PARAM_PERIOD_SIZE + 1 ==
    SNDRV_PCM_HW_PARAM_PERIOD_BYTES && SNDRV_PCM_HW_PARAM_BUFFER_TIME + 1 ==
    SNDRV_PCM_HW_PARAM_BUFFER_SIZE && SNDRV_PCM_HW_PARAM_BUFFER_SIZE + 1 ==
    SNDRV_PCM_HW_PARAM_BUFFER_BYTES, "time, frames and bytes side by side");

// Writes one frame count in its three forms. 1024 frames of 64 bits are 8192 bytes; the time may
// come out as an open interval.
static void write_frames_value(struct snd_pcm_hw_params *p, int size_param,
    unsigned int frames, unsigned int frame_bits, unsigned int rate)
{
	interval_set_ratio(param_interval(p, size_param - 1),
	    (uint64_t)frames * 1000000, rate);
	interval_set(param_interval(p, size_param), frames);
	interval_set(param_interval(p, size_param + 1), frames * frame_bits / 8);
}

// Replaces every mask and interval by the single value chosen. finish_params has to follow,
// because it compares the result with the request.
static void write_choice(struct snd_pcm_hw_params *p, const struct choice *c)
{
	unsigned int frame_bits = c->sample_bits * c->channels;

	mask_only(param_mask(p, SNDRV_PCM_HW_PARAM_ACCESS), c->access);
	mask_only(param_mask(p, SNDRV_PCM_HW_PARAM_FORMAT), c->format);
	mask_only(param_mask(p, SNDRV_PCM_HW_PARAM_SUBFORMAT),
	    SNDRV_PCM_SUBFORMAT_STD);
	interval_set(param_interval(p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS),
	    c->sample_bits);
	interval_set(param_interval(p, SNDRV_PCM_HW_PARAM_FRAME_BITS),
	    frame_bits);
	interval_set(param_interval(p, SNDRV_PCM_HW_PARAM_CHANNELS),
	    c->channels);
	interval_set(param_interval(p, SNDRV_PCM_HW_PARAM_RATE), c->rate);
	write_frames_value(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, c->period_size,
	    frame_bits, c->rate);
	interval_set(param_interval(p, SNDRV_PCM_HW_PARAM_PERIODS),
	    c->periods);
	write_frames_value(p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE, c->buffer_size,
	    frame_bits, c->rate);
	interval_set(param_interval(p, SNDRV_PCM_HW_PARAM_TICK_TIME), c->tick);
	p->msbits = c->sample_bits;
	p->rate_num = c->rate;
	p->rate_den = 1;
}

/* A count of frames in [lo, hi] as frames, bytes and microseconds: the
 * size parameter's time and bytes siblings sit before and after it. */
static void write_frames_range(struct snd_pcm_hw_params *p, int size_param,
    uint64_t lo, uint64_t hi, const struct space *sp, unsigned int bits_lo,
    unsigned int bits_hi)
{
	// The times round outward so that no possible value is cut off: the fewest frames at the
	// highest rate, rounded down, to the most at the lowest, rounded up. 32 frames at 48000 Hz
	// give 666 microseconds, 8192 at 8000 Hz give 1024000.
	interval_set_range(param_interval(p, size_param - 1),
	    lo * 1000000 / sp->rate.hi,
	    (hi * 1000000 + sp->rate.lo - 1) / sp->rate.lo);
	interval_set_range(param_interval(p, size_param), lo, hi);
	// The smallest frame goes with the low end and the largest with the high end: 32 frames of
	// mono S16_LE are 64 bytes, 8192 of stereo S32_LE are 65536.
	interval_set_range(param_interval(p, size_param + 1),
	    lo * bits_lo * sp->channels.lo / 8,
	    hi * bits_hi * sp->channels.hi / 8);
}

/* HW_REFINE's answer: every parameter narrowed to what the hardware and
 * the request allow, without choosing. */
static void write_space(struct snd_pcm_hw_params *p, const struct space *sp)
{
	struct snd_mask *access = param_mask(p, SNDRV_PCM_HW_PARAM_ACCESS);
	struct snd_mask *format = param_mask(p, SNDRV_PCM_HW_PARAM_FORMAT);
	// Starts the wrong way round so that the first format found sets both ends. refine_space has
	// made sure that there is at least one.
	unsigned int bits_lo = 32, bits_hi = 16;
	uint64_t ps_lo = sp->period_size.lo, ps_hi = sp->period_size.hi;
	uint64_t buf_lo, buf_hi;

	// Clears the accesses the card lacks and leaves the caller's choice among the others as it
	// was.
	for (unsigned int a = 0; a <= SNDRV_PCM_ACCESS_LAST; a++)
		if (!access_allowed(a))
			access->bits[a / 32] &= ~(1u << (a % 32));
	memset(access->bits + 1, 0, sizeof(access->bits) - 4);
	memset(format, 0, sizeof(*format));
	for (size_t k = 0; k < 2; k++) {
		unsigned int bits = format_bits(hw_formats[k]);

		if (!sp->formats[k])
			continue;
		format->bits[hw_formats[k] / 32] |= 1u << (hw_formats[k] % 32);
		bits_lo = bits < bits_lo ? bits : bits_lo;
		bits_hi = bits > bits_hi ? bits : bits_hi;
	}
	mask_only(param_mask(p, SNDRV_PCM_HW_PARAM_SUBFORMAT),
	    SNDRV_PCM_SUBFORMAT_STD);

	// The buffer is bounded by period times periods as well as by its own range: 32 * 2 = 64 and
	// 8192 * 32 = 262144 frames, the latter cut to 65536 on an open request.
	buf_lo = ps_lo * sp->periods.lo;
	buf_hi = ps_hi * sp->periods.hi;
	buf_lo = buf_lo > sp->buffer_size.lo ? buf_lo : sp->buffer_size.lo;
	buf_hi = buf_hi < sp->buffer_size.hi ? buf_hi : sp->buffer_size.hi;

	interval_set_range(param_interval(p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS),
	    bits_lo, bits_hi);
	interval_set_range(param_interval(p, SNDRV_PCM_HW_PARAM_FRAME_BITS),
	    bits_lo * sp->channels.lo, bits_hi * sp->channels.hi);
	interval_set_range(param_interval(p, SNDRV_PCM_HW_PARAM_CHANNELS),
	    sp->channels.lo, sp->channels.hi);
	interval_set_range(param_interval(p, SNDRV_PCM_HW_PARAM_RATE),
	    sp->rate.lo, sp->rate.hi);
	write_frames_range(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, ps_lo, ps_hi, sp,
	    bits_lo, bits_hi);
	interval_set_range(param_interval(p, SNDRV_PCM_HW_PARAM_PERIODS),
	    sp->periods.lo, sp->periods.hi);
	write_frames_range(p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE, buf_lo, buf_hi, sp,
	    bits_lo, bits_hi);
	interval_set_range(param_interval(p, SNDRV_PCM_HW_PARAM_TICK_TIME),
	    sp->tick.lo, sp->tick.hi);
	// The sample width and the rate fraction are single values, so they are filled in only when
	// the range has come down to one.
	if (bits_lo == bits_hi)
		p->msbits = bits_lo;
	if (sp->rate.lo == sp->rate.hi) {
		p->rate_num = (unsigned int)sp->rate.lo;
		p->rate_den = 1;
	}
}

/* Which parameters the answer changed, as the kernel reports in cmask. */
static unsigned int changed_params(const struct snd_pcm_hw_params *a,
    const struct snd_pcm_hw_params *b)
{
	unsigned int cmask = 0;

	for (int n = SNDRV_PCM_HW_PARAM_FIRST_MASK;
	    n <= SNDRV_PCM_HW_PARAM_LAST_MASK; n++)
		if (memcmp(&a->masks[n - SNDRV_PCM_HW_PARAM_FIRST_MASK],
		    &b->masks[n - SNDRV_PCM_HW_PARAM_FIRST_MASK],
		    sizeof(a->masks[0])) != 0)
			cmask |= 1u << n;
	for (int n = SNDRV_PCM_HW_PARAM_FIRST_INTERVAL;
	    n <= SNDRV_PCM_HW_PARAM_LAST_INTERVAL; n++)
		if (memcmp(&a->intervals[n - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL],
		    &b->intervals[n - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL],
		    sizeof(a->intervals[0])) != 0)
			cmask |= 1u << n;
	return cmask;
}

// Must run after the answer is written, with a copy of the request taken before. Clearing rmask
// tells the caller that no parameter is left to be refined.
static void finish_params(struct snd_pcm_hw_params *p,
    const struct snd_pcm_hw_params *before)
{
	p->cmask = changed_params(before, p);
	p->rmask = 0;
	p->info = hw_info;
	p->fifo_size = 0;
}

// Answers from the request alone, without reading or changing the stream, so it works in any
// state. On refusal p stays as the caller gave it.
static int hw_refine(struct stream *s, struct snd_pcm_hw_params *p)
{
	struct snd_pcm_hw_params before = *p;
	struct space sp;

	(void)s;
	if (faults.hw_params || !refine_space(p, &sp))
		return -EINVAL;
	write_space(p, &sp);
	finish_params(p, &before);
	return 0;
}

static const char *access_name(unsigned int a)
{
	return a == (unsigned int)SNDRV_PCM_ACCESS_RW_INTERLEAVED ?
	    "RW_INTERLEAVED" : "MMAP_INTERLEAVED";
}

static const char *format_name(unsigned int f)
{
	return f == (unsigned int)SNDRV_PCM_FORMAT_S16_LE ? "S16_LE" : "S32_LE";
}

static int setup(struct stream *s, const struct choice *c)
{
	// The buffer in bytes: 4096 frames of stereo S32_LE are 4096 * 32 / 8 * 2 = 32768.
	size_t bytes = (size_t)c->buffer_size * c->sample_bits / 8 * c->channels;

	free_buffer(s);
	if (!s->capture) {
		// Mapped directly, so the malloc and calloc faults do not hit the card's own buffer.
		// Capture needs none, since its frames go straight to the reader.
		void *buf = mmap(NULL, bytes, PROT_READ | PROT_WRITE,
		    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

		if (buf == MAP_FAILED)
			return -ENOMEM;
		s->buf = static_cast<char *>(buf);
		s->buf_bytes = bytes;
	}
	s->access = (snd_pcm_access_t)c->access;
	s->format = (snd_pcm_format_t)c->format;
	s->channels = c->channels;
	s->rate = c->rate;
	s->period_size = c->period_size;
	s->periods = c->periods;
	s->buffer_size = c->buffer_size;
	s->sample_bytes = c->sample_bits / 8;
	s->frame_bytes = s->sample_bytes * c->channels;

	/* the kernel's default software parameters */
	s->avail_min = s->period_size;
	s->start_threshold = 1;
	s->stop_threshold = s->buffer_size;
	s->silence_threshold = 0;
	s->silence_size = 0;
	s->boundary = s->buffer_size;
	// Doubles the buffer size as long as the result stays clear of LONG_MAX by a buffer. With 4096
	// frames and a 64-bit long it ends at 2 to the power of 62, still a multiple of the buffer.
	while (s->boundary * 2 <= LONG_MAX - s->buffer_size)
		s->boundary *= 2;
	s->state = SNDRV_PCM_STATE_SETUP;
	return 0;
}

static int hw_params(struct stream *s, struct snd_pcm_hw_params *p)
{
	struct snd_pcm_hw_params before = *p;
	struct space sp;
	struct choice c;
	int err;

	switch (s->state) {
	case SNDRV_PCM_STATE_OPEN:
	case SNDRV_PCM_STATE_SETUP:
	case SNDRV_PCM_STATE_PREPARED:
		break;
	default:
		return -EBADFD;
	}
	// Happens before the request is judged, so queued frames are lost even if the new parameters
	// are refused.
	drop_queued(s);
	if (faults.hw_params || !refine_space(p, &sp) || !choose(p, &sp, &c)) {
		*p = before;
		// A refusal also discards the earlier configuration: the stream is back in OPEN and needs
		// a successful HW_PARAMS before anything else.
		free_buffer(s);
		s->state = SNDRV_PCM_STATE_OPEN;
		return -EINVAL;
	}
	err = setup(s, &c);
	if (err < 0) {
		s->state = SNDRV_PCM_STATE_OPEN;
		return err;
	}
	// Written only after setup has succeeded, so a failed mapping leaves the caller's request
	// unchanged.
	write_choice(p, &c);
	finish_params(p, &before);
	log_line("hw_params access=%s format=%s channels=%u rate=%u "
	    "period_size=%u periods=%u buffer_size=%u", access_name(c.access),
	    format_name(c.format), c.channels, c.rate, c.period_size,
	    c.periods, c.buffer_size);
	return 0;
}

static int hw_free(struct stream *s)
{
	// A running stream has to be stopped first, by a drop or a drain, before its buffer may go.
	if (s->state != SNDRV_PCM_STATE_SETUP &&
	    s->state != SNDRV_PCM_STATE_PREPARED)
		return -EBADFD;
	drop_queued(s);
	free_buffer(s);
	s->state = SNDRV_PCM_STATE_OPEN;
	return 0;
}

/* ---- software parameters and the state machine ---- */

/* The checks of the kernel's snd_pcm_sw_params, in its order. */
static int sw_params(struct stream *s, struct snd_pcm_sw_params *p)
{
	if (s->state == SNDRV_PCM_STATE_OPEN)
		return -EBADFD;
	if (faults.sw_params)
		return -EINVAL;
	if (p->tstamp_mode < 0 || p->tstamp_mode > SNDRV_PCM_TSTAMP_LAST)
		return -EINVAL;
	// The timestamp type is judged only for callers that state protocol 2.0.12 or later.
	if (p->proto >= SNDRV_PROTOCOL_VERSION(2, 0, 12) &&
	    p->tstamp_type > SNDRV_PCM_TSTAMP_TYPE_LAST)
		return -EINVAL;
	if (p->avail_min == 0)
		return -EINVAL;
	// A silence size of at least the boundary asks for constant filling and allows no threshold.
	// Otherwise size <= threshold <= buffer must hold: size 0 with a threshold of a whole buffer
	// passes, size 1 with threshold 0 does not.
	if (p->silence_size >= s->boundary) {
		if (p->silence_threshold != 0)
			return -EINVAL;
	} else {
		if (p->silence_size > p->silence_threshold)
			return -EINVAL;
		if (p->silence_threshold > s->buffer_size)
			return -EINVAL;
	}
	// Stored only after all checks have passed, so a refused request leaves the previous settings
	// in force.
	s->avail_min = p->avail_min;
	s->start_threshold = p->start_threshold;
	s->stop_threshold = p->stop_threshold;
	s->silence_threshold = p->silence_threshold;
	s->silence_size = p->silence_size;
	p->boundary = s->boundary;
	log_line("sw_params start_threshold=%lu stop_threshold=%lu "
	    "silence_threshold=%lu silence_size=%lu avail_min=%lu",
	    (unsigned long)p->start_threshold, (unsigned long)p->stop_threshold,
	    (unsigned long)p->silence_threshold,
	    (unsigned long)p->silence_size, (unsigned long)p->avail_min);
	return 0;
}

static bool is_running(const struct stream *s)
{
	return s->state == SNDRV_PCM_STATE_RUNNING ||
	    (s->state == SNDRV_PCM_STATE_DRAINING && !s->capture);
}

static int prepare(struct stream *s)
{
	if (s->state == SNDRV_PCM_STATE_OPEN)
		return -EBADFD;
	if (is_running(s))
		return -EBUSY;
	/* the driver's own prepare fails: the state stays as it was */
	s->prepares++;
	// With prepare=2 only the second attempt since the open fails; a bare "prepare" fails them
	// all. Attempts refused above for their state are not counted.
	if (faults.prepare && (faults.prepare_nth == 0 ||
	    faults.prepare_nth == s->prepares))
		return -EIO;
	drop_queued(s);
	s->state = SNDRV_PCM_STATE_PREPARED;
	return 0;
}

static int start(struct stream *s)
{
	if (s->state != SNDRV_PCM_STATE_PREPARED)
		return -EBADFD;
	// Playback cannot start on an empty queue; that would be an underrun at once.
	if (!s->capture && s->queued == 0)
		return -EPIPE;
	set_running(s);
	return 0;
}

static int reset(struct stream *s)
{
	if (s->state != SNDRV_PCM_STATE_RUNNING &&
	    s->state != SNDRV_PCM_STATE_PREPARED)
		return -EBADFD;
	drop_queued(s);
	return 0;
}

static int drop(struct stream *s)
{
	if (s->state == SNDRV_PCM_STATE_OPEN)
		return -EBADFD;
	// The configuration and buffer are kept, so a PREPARE is enough to use the stream again.
	drop_queued(s);
	s->state = SNDRV_PCM_STATE_SETUP;
	return 0;
}

/*
 * Playback plays out what is queued and stops; capture just stops, having
 * nothing buffered.  Non-blocking, the kernel only starts the drain.
 */
static int drain(struct stream *s)
{
	if (s->state == SNDRV_PCM_STATE_OPEN)
		return -EBADFD;
	if (s->capture) {
		if (s->state == SNDRV_PCM_STATE_RUNNING)
			s->state = SNDRV_PCM_STATE_SETUP;
	} else if (s->state == SNDRV_PCM_STATE_PREPARED) {
		if (s->queued == 0) {
			s->state = SNDRV_PCM_STATE_SETUP;
		} else {
			// Passes through RUNNING so that the start is logged, then drains like a stream that
			// was already playing.
			set_running(s);
			s->state = SNDRV_PCM_STATE_DRAINING;
		}
	} else if (s->state == SNDRV_PCM_STATE_RUNNING) {
		s->state = SNDRV_PCM_STATE_DRAINING;
	} else if (s->state == SNDRV_PCM_STATE_XRUN) {
		drop_queued(s);
		s->state = SNDRV_PCM_STATE_SETUP;
	}
	// Leaves the frames queued and the state at DRAINING. A later blocking drain passes the
	// branches above unchanged and plays them out below, while a close counts them as dropped.
	if (fd_nonblocking(s->fd))
		return -EAGAIN;
	/* The device fails while playing out: what was queued is lost. */
	if (faults.drain && s->state == SNDRV_PCM_STATE_DRAINING) {
		drop_queued(s);
		s->state = SNDRV_PCM_STATE_SETUP;
		return -EIO;
	}
	if (s->state == SNDRV_PCM_STATE_DRAINING) {
		play_out(s, s->queued);
		s->state = SNDRV_PCM_STATE_SETUP;
	}
	return 0;
}

/* ---- transfers ---- */

static void put_sample(char *dst, unsigned long long index,
    unsigned int bytes)
{
	for (unsigned int b = 0; b < bytes; b++)
		dst[b] = (char)(index >> (8 * b));
}

/* Up to n frames from the source; fewer means it has run out. */
static snd_pcm_uframes_t capture_frames(struct stream *s, char *dst,
    snd_pcm_uframes_t n)
{
	size_t bytes, got = 0;
	snd_pcm_uframes_t frames;

	// Cannot go below zero: pos stays within the limit because reads are clipped here and overrun
	// clips its skip in the same way.
	if (s->limited && n > s->limit - s->pos)
		n = (snd_pcm_uframes_t)(s->limit - s->pos);
	bytes = (size_t)n * s->frame_bytes;
	if (s->file_fd >= 0) {
		// One read may return less than asked, so it goes on until the request is full or the file
		// ends or fails.
		while (got < bytes) {
			ssize_t r = read(s->file_fd, dst + got, bytes - got);

			if (r <= 0)
				break;
			got += r;
		}
		// An incomplete frame at the end of the file is not counted.
		frames = got / s->frame_bytes;
	} else if (s->source_missing) {
		frames = 0;
	} else {
		// The pattern follows pos and not the frames delivered: at frame 100 of a stereo stream
		// the first sample is 200. After an overrun the numbers therefore jump by the frames lost.
		unsigned long long sample = s->pos * s->channels;

		for (size_t off = 0; off < bytes; off += s->sample_bytes)
			put_sample(dst + off, sample++, s->sample_bytes);
		frames = n;
	}
	s->pos += frames;
	s->moved += frames;
	return frames;
}

/* The request asked decides the start, as in the kernel; size, at most
 * that, is what the faults let through. */
static long read_frames(struct stream *s, char *dst, snd_pcm_uframes_t asked,
    snd_pcm_uframes_t size, bool nonblock)
{
	snd_pcm_uframes_t got;

	// Uses the caller's full request, so a chunk fault that cuts the size does not keep the stream
	// from starting.
	if (s->state == SNDRV_PCM_STATE_PREPARED && asked >= s->start_threshold)
		set_running(s);
	/* a stopped source: like a draining capture with nothing left */
	if (s->state == SNDRV_PCM_STATE_RUNNING && s->exhausted) {
		s->state = SNDRV_PCM_STATE_SETUP;
		return 0;
	}
	// Comes after the start above, so a non-blocking read can set the stream running but gets no
	// frames from it.
	if (nonblock)
		return -EAGAIN;
	/* Never started: the kernel waits for data that never comes and
	 * times out; we fail at once. */
	if (s->state != SNDRV_PCM_STATE_RUNNING) {
		log_line("timeout capture not started: asked=%lu "
		    "start_threshold=%lu", (unsigned long)asked,
		    (unsigned long)s->start_threshold);
		return -EIO;
	}
	got = capture_frames(s, dst, size);
	// The short count is returned now, and the next read finds exhausted set and returns 0.
	if (got < size)
		s->exhausted = true;
	if (got == 0) {
		s->state = SNDRV_PCM_STATE_SETUP;
		return 0;
	}
	return (long)got;
}

/*
 * The hardware consumes only while a writer waits, so the last buffer_size
 * frames stay queued until a drain.
 */
static long write_frames(struct stream *s, const char *src,
    snd_pcm_uframes_t size, bool nonblock)
{
	snd_pcm_uframes_t xfer = 0;

	// A non-blocking write is all or nothing: it never plays frames to make room.
	if (nonblock && size > s->buffer_size - s->queued)
		return -EAGAIN;
	while (size > 0) {
		snd_pcm_uframes_t avail = s->buffer_size - s->queued;
		snd_pcm_uframes_t n;
		char *dst;

		if (avail == 0) {
			/* a stream that never starts: the wait times out */
			if (s->state != SNDRV_PCM_STATE_RUNNING) {
				if (xfer > 0)
					return (long)xfer;
				log_line("timeout playback not started");
				return -EIO;
			}
			// Plays only as much as the rest of the write needs. With a full buffer of 4096 and
			// 1024 frames still to write, 1024 are played and the buffer fills up again.
			play_out(s, size < s->queued ? size : s->queued);
			continue;
		}
		n = size < avail ? size : avail;
		dst = s->buf + (size_t)s->queued * s->frame_bytes;
		// A NULL source on playback means silence; transfer has refused it for capture.
		if (src != NULL) {
			memcpy(dst, src, (size_t)n * s->frame_bytes);
			src += (size_t)n * s->frame_bytes;
		} else {
			memset(dst, 0, (size_t)n * s->frame_bytes);
		}
		s->queued += n;
		size -= n;
		xfer += n;
		// Tested after each append, so the stream starts as soon as the queue reaches the
		// threshold, before a full buffer is met at the top of the loop.
		if (s->state == SNDRV_PCM_STATE_PREPARED &&
		    s->queued >= s->start_threshold)
			set_running(s);
	}
	return (long)xfer;
}

/*
 * An overrun or underrun, as the kernel's stop at stop_threshold leaves it.
 * Capture: the frames that filled the buffer and those that came while
 * stopped are lost, so the source resumes a buffer later.  Playback: the
 * buffer ran down to buffer_size - stop_threshold frames (empty at the
 * usual threshold) and those still queued are lost at the PREPARE.
 */
static void overrun(struct stream *s)
{
	// Capped at the buffer size, because a larger threshold would make buffer_size - stop wrap.
	// With a buffer of 4096, a threshold of 3072 leaves 1024 frames queued and one of 4096 leaves
	// none.
	snd_pcm_uframes_t stop = s->stop_threshold < s->buffer_size ?
	    s->stop_threshold : s->buffer_size;

	if (s->capture) {
		unsigned long long skip = s->buffer_size;

		if (s->limited && skip > s->limit - s->pos)
			skip = s->limit - s->pos;
		// A file has to be moved on explicitly, while the pattern follows pos. moved is not
		// raised, as these frames were never delivered.
		if (s->file_fd >= 0)
			lseek(s->file_fd, (off_t)(skip * s->frame_bytes),
			    SEEK_CUR);
		s->pos += skip;
	} else if (s->queued > s->buffer_size - stop) {
		play_out(s, s->queued - (s->buffer_size - stop));
	}
	s->state = SNDRV_PCM_STATE_XRUN;
	log_line("xrun");
	// An xrun_at by itself is finished after this. With xrun_every the next one is counted from
	// the frames moved so far, not from the point that was planned.
	s->xrun_pending = faults.xrun_every;
	s->next_xrun = s->xferred + faults.xrun_every_frames;
}

static bool xrun_due(const struct stream *s)
{
	return s->xrun_pending && s->xferred >= s->next_xrun &&
	    s->state == SNDRV_PCM_STATE_RUNNING;
}

/* What the faults let one call move of the size asked. */
static snd_pcm_uframes_t allowed(const struct stream *s,
    snd_pcm_uframes_t size)
{
	if (faults.chunk && size > faults.chunk_frames)
		size = (snd_pcm_uframes_t)faults.chunk_frames;
	if (faults.stop_at) {
		// With stop_at=10000 and 9000 frames moved, a request for 4096 is cut to 1000, and the
		// ones after it to 0.
		unsigned long long left = faults.stop_at_frames > s->xferred ?
		    faults.stop_at_frames - s->xferred : 0;

		if (size > left)
			size = (snd_pcm_uframes_t)left;
	}
	/* stops at the xrun point; once past it (the stream was not running
	 * there) the xrun comes at the end of the call */
	if (s->xrun_pending && s->xferred < s->next_xrun &&
	    size > s->next_xrun - s->xferred)
		size = (snd_pcm_uframes_t)(s->next_xrun - s->xferred);
	return size;
}

/* snd_pcm_xferi_frames_ioctl and __snd_pcm_lib_xfer, in their order. */
static long transfer(struct stream *s, struct snd_xferi *x)
{
	snd_pcm_uframes_t size;
	long moved;

	if (s->state == SNDRV_PCM_STATE_OPEN)
		return -EBADFD;
	x->result = 0;
	if (x->buf == NULL && s->capture)
		return -EINVAL;
	if (x->frames == 0)
		return 0;
	if (s->state == SNDRV_PCM_STATE_XRUN)
		return -EPIPE;
	if (s->state != SNDRV_PCM_STATE_PREPARED &&
	    s->state != SNDRV_PCM_STATE_RUNNING)
		return -EBADFD;
	if (faults.eio)
		return -EIO;
	if (faults.xrun_always || (faults.xrun && !s->xrun_done)) {
		s->xrun_done = true;
		drop_queued(s);
		s->state = SNDRV_PCM_STATE_XRUN;
		log_line("xrun");
		return -EPIPE;
	}
	// Catches a point that was passed while the stream was not yet running, and an xrun_at of 0
	// once it runs.
	if (xrun_due(s)) {
		overrun(s);
		return -EPIPE;
	}
	size = allowed(s, x->frames);
	if (size == 0)
		return 0;	/* a device that moves nothing */
	if (s->capture)
		moved = read_frames(s, static_cast<char *>(x->buf), x->frames,
		    size, fd_nonblocking(s->fd));
	else
		moved = write_frames(s, static_cast<const char *>(x->buf),
		    size, fd_nonblocking(s->fd));
	// When this call reaches the overrun point it still returns its frames. The stream is left in
	// XRUN, so the next transfer is the one that gets EPIPE.
	if (moved > 0) {
		s->xferred += moved;
		if (xrun_due(s))
			overrun(s);
	}
	return moved;
}

static int xferi(struct stream *s, unsigned int cmd, struct snd_xferi *x)
{
	char text[32];
	long result;

	result = transfer(s, x);
	// A stream without hardware parameters is refused before the structure is touched, so result
	// is left alone in that case.
	if (result != -EBADFD || s->state != SNDRV_PCM_STATE_OPEN)
		x->result = result;
	log_line("%s asked=%lu result=%s",
	    cmd == SNDRV_PCM_IOCTL_READI_FRAMES ? "readi" : "writei",
	    (unsigned long)x->frames, result_text(result, text, sizeof(text)));
	// The ioctl itself returns 0 on success; the frame count travels in x->result.
	return result < 0 ? (int)result : 0;
}

/* ---- ioctl ---- */

static int pcm_info(struct stream *s, struct snd_pcm_info *info)
{
	memset(info, 0, sizeof(*info));
	info->card = 0;
	info->device = 0;
	info->subdevice = 0;
	info->stream = s->capture ? SNDRV_PCM_STREAM_CAPTURE :
	    SNDRV_PCM_STREAM_PLAYBACK;
	snprintf((char *)info->id, sizeof(info->id), "vcard");
	snprintf((char *)info->name, sizeof(info->name), "Virtual PCM");
	snprintf((char *)info->subname, sizeof(info->subname),
	    "subdevice #0");
	info->dev_class = SNDRV_PCM_CLASS_GENERIC;
	info->subdevices_count = 1;
	// The only substream is the one this very open holds.
	info->subdevices_avail = 0;
	return 0;
}

/* Logs a state change, or its refusal. */
static int logged(const char *what, int err)
{
	char name[16];

	if (err < 0)
		log_line("%s error=%s", what, errno_name(-err, name,
		    sizeof(name)));
	else
		log_line("%s", what);
	return err;
}

static int node_ioctl(struct stream *s, unsigned int cmd, void *arg)
{
	int err;

	// Bits 8 to 15 of an ioctl number hold its type letter, which is 'A' for PCM requests.
	if (((cmd >> 8) & 0xff) != 'A')
		return -ENOTTY;
	/* Every request that carries a structure reads or writes through it. */
	if (_IOC_SIZE(cmd) != 0 && arg == NULL)
		return -EFAULT;
	switch (cmd) {
	case SNDRV_PCM_IOCTL_PVERSION:
		*static_cast<int *>(arg) = SNDRV_PCM_VERSION;
		return 0;
	case SNDRV_PCM_IOCTL_INFO:
		return pcm_info(s, static_cast<struct snd_pcm_info *>(arg));
	case SNDRV_PCM_IOCTL_TSTAMP:
		return 0;
	case SNDRV_PCM_IOCTL_TTSTAMP: {
		int type = *static_cast<int *>(arg);

		if (type < 0 || type > SNDRV_PCM_TSTAMP_TYPE_LAST)
			return -EINVAL;
		s->tstamp_type = type;
		return 0;
	}
	case SNDRV_PCM_IOCTL_USER_PVERSION:
		s->user_pversion = *static_cast<unsigned int *>(arg);
		return 0;
	case SNDRV_PCM_IOCTL_HW_REFINE:
		return hw_refine(s, static_cast<struct snd_pcm_hw_params *>(arg));
	case SNDRV_PCM_IOCTL_HW_PARAMS:
		err = hw_params(s, static_cast<struct snd_pcm_hw_params *>(arg));
		// hw_params logs its own success with the values chosen, so only a refusal is logged here;
		// sw_params below works the same way.
		if (err < 0)
			logged("hw_params", err);
		return err;
	case SNDRV_PCM_IOCTL_HW_FREE:
		return logged("hw_free", hw_free(s));
	case SNDRV_PCM_IOCTL_SW_PARAMS:
		err = sw_params(s, static_cast<struct snd_pcm_sw_params *>(arg));
		if (err < 0)
			logged("sw_params", err);
		return err;
	case SNDRV_PCM_IOCTL_PREPARE:
		return logged("prepare", prepare(s));
	case SNDRV_PCM_IOCTL_RESET:
		return logged("reset", reset(s));
	case SNDRV_PCM_IOCTL_START:
		/* a successful start logs itself */
		err = start(s);
		return err < 0 ? logged("start", err) : 0;
	case SNDRV_PCM_IOCTL_DROP:
		return logged("drop", drop(s));
	case SNDRV_PCM_IOCTL_DRAIN:
		return logged("drain", drain(s));
	case SNDRV_PCM_IOCTL_READI_FRAMES:
	case SNDRV_PCM_IOCTL_WRITEI_FRAMES:
		return xferi(s, cmd, static_cast<struct snd_xferi *>(arg));
	}
	return -ENOTTY;
}

static int do_ioctl(int fd, unsigned long request, void *arg)
{
	struct stream *s;
	int err;

	pthread_mutex_lock(&streams_lock);
	s = find_stream(fd);
	if (s == NULL) {
		// Released before the real ioctl, which may block for as long as its device likes.
		pthread_mutex_unlock(&streams_lock);
		return ((ioctl_fn)next_symbol(&next_ioctl_p, "ioctl"))(fd,
		    request, arg);
	}
	// The cast drops the upper half of a 64-bit long, so a request number that was sign-extended
	// from an int still matches its case.
	err = node_ioctl(s, (unsigned int)request, arg);
	pthread_mutex_unlock(&streams_lock);
	// The handlers return negative error numbers as the kernel does; here they become the C
	// library's errno and -1.
	if (err < 0) {
		errno = -err;
		return -1;
	}
	return err;
}

int vcard_ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	void *arg;

	va_start(ap, request);
	// Taken as a pointer whatever the request is, and passed on unchanged when the descriptor is
	// not the card's.
	arg = va_arg(ap, void *);
	va_end(ap);
	return do_ioctl(fd, request, arg);
}

#if __SIZEOF_LONG__ == 4
/* The same entry under the name that 64-bit time_t builds call. */
int vcard_ioctl_time64(int fd, unsigned long request, ...)
    __attribute__((alias("ioctl")));
#endif
