// SPDX-License-Identifier: MIT
/*
 * Drives the virtual card's ioctls directly, the way the kernel is asked:
 * parameter choice and refusal, the state machine, the sw_params checks,
 * blocking and non-blocking transfers, the played/dropped accounting and
 * each fault.  One table of cases, each run in a process of its own with
 * the card preloaded and the case's VCARD_FAULT.
 *
 *   vcard_test <libvcard.so> [case]	one case, or all of them
 *   vcard_test --list			the names of the cases
 *   vcard_test --faults		the table of faults.def, for the
 *					README
 *   vcard_test --pattern <frames>	the card's capture pattern of the
 *					programs' stream, on stdout
 *
 * TAP (tap.h): a line per case, "ok <n> <case>" or "not ok <n> <case>",
 * then "# " lines: a failure's reason, then each failed check.
 */
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "../tap.h"
#include "fault_words.h"
#include "preload.h"
#include "tables.h"

static int passed, failed;
static char first_failure[512];
static char scratch[PATH_MAX];
static const char *phase = "";

/* Its own CHECK, not GoogleTest: it is also built for the cross targets
 * and run under qemu user-mode emulation, where no GoogleTest is built. */
#define CHECK(cond) check((cond), #cond, __LINE__)

static void check(bool ok, const char *what, int line)
{
	if (ok) {
		passed++;
		return;
	}
	if (failed++ == 0)
		snprintf(first_failure, sizeof(first_failure),
		    "[%s] line %d: %s", phase, line, what);
	printf("# [%s] line %d: %s\n", phase, line, what);
}

static const char capture_node[] = "/dev/snd/pcmC0D0c";
static const char playback_node[] = "/dev/snd/pcmC0D0p";

static unsigned int value(const struct snd_pcm_hw_params *p, int n)
{
	return hw_params_value(p, n);
}

static struct snd_interval *interval(struct snd_pcm_hw_params *p, int n)
{
	return hw_params_interval(p, n);
}

static struct snd_mask *mask(struct snd_pcm_hw_params *p, int n)
{
	return hw_params_mask(p, n);
}

/* ioctl's result as 0 or -errno. */
static int io(int fd, unsigned long request, void *arg = NULL)
{
	return ioctl(fd, request, arg) < 0 ? -errno : 0;
}

static long xfer(int fd, unsigned long request, void *buf, unsigned long n)
{
	struct snd_xferi x;

	memset(&x, 0, sizeof(x));
	x.buf = buf;
	x.frames = n;
	if (ioctl(fd, request, &x) < 0)
		return -errno;
	return x.result;
}

static long readi(int fd, void *buf, unsigned long n)
{
	return xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, buf, n);
}

static long writei(int fd, const void *buf, unsigned long n)
{
	return xfer(fd, SNDRV_PCM_IOCTL_WRITEI_FRAMES, const_cast<void *>(buf),
	    n);
}

/* Opened blocking (as a layer leaves it) and set up as the programs do,
 * with the software parameters given or the programs' own. */
static int open_ready(const char *node,
    unsigned int format = SNDRV_PCM_FORMAT_S32_LE,
    const struct snd_pcm_sw_params *swp = NULL)
{
	struct snd_pcm_hw_params p;
	struct snd_pcm_sw_params sw;
	int fd = open(node, O_RDWR | O_CLOEXEC);

	if (fd < 0)
		return -1;
	stream_request(&p, format);
	sw_request(&sw);
	if (swp != NULL)
		sw = *swp;
	if (io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) < 0 ||
	    io(fd, SNDRV_PCM_IOCTL_SW_PARAMS, &sw) < 0 ||
	    io(fd, SNDRV_PCM_IOCTL_PREPARE) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

static char *read_text(const char *path, size_t *size)
{
	static char buf[1 << 20];
	int fd = path != NULL ? open(path, O_RDONLY) : -1;
	ssize_t n = fd < 0 ? 0 : read(fd, buf, sizeof(buf) - 1);

	if (fd >= 0)
		close(fd);
	if (n < 0)
		n = 0;
	buf[n] = '\0';
	if (size != NULL)
		*size = n;
	return buf;
}

static bool logged(const char *line)
{
	char want[256];
	const char *log = read_text(getenv("VCARD_LOG"), NULL);
	size_t n = strlen(line);

	snprintf(want, sizeof(want), "\n%s\n", line);
	return (strncmp(log, line, n) == 0 && log[n] == '\n') ||
	    strstr(log, want) != NULL;
}

/* logged() of a line made as printf makes it. */
__attribute__((format(printf, 1, 2))) static bool loggedf(const char *fmt, ...)
{
	char line[256];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(line, sizeof(line), fmt, ap);
	va_end(ap);
	return logged(line);
}

static const char *scratch_file(const char *name)
{
	static char path[PATH_MAX + 64];

	snprintf(path, sizeof(path), "%s/%s", scratch, name);
	return path;
}

/* Sample i of a buffer of width-byte samples.  The card writes them
 * little-endian, as the formats say and a real card does, whatever the
 * host's byte order. */
static unsigned long sample_le(const void *buf, size_t i, size_t width)
{
	const unsigned char *b = (const unsigned char *)buf + i * width;
	unsigned long v = 0;

	for (size_t k = width; k-- > 0;)
		v = v << 8 | b[k];
	return v;
}

/* n stereo S32_LE frames of the capture pattern from first_frame on. */
static bool pattern_from(const int *frames, unsigned long n,
    unsigned long first_frame)
{
	static unsigned char want[2 * 4 * 48000];

	if (n > sizeof(want) / 8)
		return false;
	capture_pattern(want, 2ull * first_frame, 2 * n, 4);
	return memcmp(frames, want, (size_t)n * 8) == 0;
}

/* Stereo frames from the n-th on. */
static const int *from(const int *frames, size_t n)
{
	return frames + 2 * n;
}

static int *from(int *frames, size_t n)
{
	return frames + 2 * n;
}

/* The bytes of n stereo frames of 32-bit samples. */
static size_t bytes_of(size_t n)
{
	return n * 8;
}

/* A distinct value for every sample the playback cases write. */
static int *played_frames(void)
{
	static int frames[2 * 5000];

	for (int i = 0; i < 2 * 5000; i++)
		frames[i] = i * 7;
	return frames;
}

/* The first n frames of played_frames() and nothing else reached the
 * speaker, in order. */
static bool played_exactly(unsigned long n)
{
	size_t size;
	const char *played = read_text(scratch_file("played"), &size);

	return size == bytes_of(n) &&
	    memcmp(played, played_frames(), size) == 0;
}

/* An open that must block, not fail: the child is seen waiting inside it
 * (the card's "open <node> blocks" line), and has still not returned a
 * while later (a behaviour, not a speed: a quarter second is ample for an
 * instant failure to show).  The line is looked for during 10 s, so that
 * a slow emulator is no failure. */
static bool open_blocks(const char *node)
{
	struct timespec t = { 0, 250000000 }, poll = { 0, 10000000 };
	char line[64];
	int status, tries;
	bool waits = false;
	pid_t w = -1, pid;

	snprintf(line, sizeof(line), "open %s blocks", node);
	if (logged(line)) {
		printf("# [%s] \"%s\" logged before the open\n", phase, line);
		return false;
	}
	pid = fork();
	if (pid < 0)
		return false;
	if (pid == 0)
		_exit(open(node, O_RDWR) < 0 ? 1 : 0);
	for (tries = 0; tries < 1000 && !waits; tries++) {
		nanosleep(&poll, NULL);
		waits = logged(line);
	}
	if (waits) {
		nanosleep(&t, NULL);
		w = waitpid(pid, &status, WNOHANG);
	}
	kill(pid, SIGKILL);
	waitpid(pid, &status, 0);
	if (!waits)
		printf("# [%s] no \"%s\" line within 10 s\n", phase, line);
	else if (w != 0)
		printf("# [%s] the open of %s returned\n", phase, node);
	return waits && w == 0;
}

/* ---- without faults ---- */

static void test_choice(void)
{
	struct snd_pcm_hw_params p;
	int fd = open(playback_node, O_RDWR);

	CHECK(fd >= 0);
	stream_request(&p, SNDRV_PCM_FORMAT_S32_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS) == 32);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_FRAME_BITS) == 64);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE) == request_buffer_size);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_PERIOD_BYTES) ==
	    bytes_of(request_period_size));
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_BUFFER_BYTES) ==
	    bytes_of(request_buffer_size));
	/* A period lasts a fraction of a microsecond more than a whole number
	 * of them (1024 frames at 48 kHz are 21333.3 us): an open interval
	 * around. */
	CHECK(interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_TIME)->min ==
	    request_period_size * 1000000ull / request_rate);
	CHECK(interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_TIME)->openmax == 1);
	CHECK(p.rate_num == request_rate && p.rate_den == 1 && p.msbits == 32);
	CHECK(p.rmask == 0 && p.info == vcard_hw.info);

	/* Left open, the kernel takes the first mask bits, the fewest
	 * channels, the lowest rate, the shortest period, the largest buffer.
	 */
	hw_params_any(&p);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(mask(&p, SNDRV_PCM_HW_PARAM_ACCESS)->bits[0] ==
	    1u << SNDRV_PCM_ACCESS_MMAP_INTERLEAVED);
	CHECK(mask(&p, SNDRV_PCM_HW_PARAM_FORMAT)->bits[0] ==
	    1u << SNDRV_PCM_FORMAT_S16_LE);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_CHANNELS) == 1);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_RATE) == 8000);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE) == 32);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_PERIODS) == 32);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE) == 1024);

	/* A buffer size asked for sets the number of periods. */
	stream_request(&p, SNDRV_PCM_FORMAT_S16_LE);
	interval(&p, SNDRV_PCM_HW_PARAM_PERIODS)->max = UINT_MAX;
	hw_params_set_value(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE,
	    4 * request_period_size);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_PERIODS) == 4);
	close(fd);
}

static void test_refusals(void)
{
	const char *name = phase;
	int fd = open(capture_node, O_RDWR);

	CHECK(fd >= 0);
	for (const struct refusal &r : vcard_refusals) {
		struct snd_pcm_hw_params p;

		refused_request(&p, r);
		phase = r.name;
		CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == -EINVAL);
		/* refused, the stream is back in OPEN */
		CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EBADFD);
	}
	phase = name;
	CHECK(logged("hw_params error=EINVAL"));
	close(fd);
}

struct sw_case {
	const char *name;
	snd_pcm_uframes_t avail_min, silence_threshold, silence_size;
	int tstamp_mode;
	int err;
};

static const struct sw_case sw_cases[] = {
	{ "valid", request_avail_min, request_buffer_size, 0, 0, 0 },
	{ "avail_min 0", 0, 0, 0, 0, -EINVAL },
	{ "silence past buffer", request_avail_min, request_buffer_size + 1, 0,
	    0, -EINVAL },
	{ "silence size past threshold", request_avail_min, 100, 101, 0,
	    -EINVAL },
	{ "tstamp mode", request_avail_min, 0, 0, SNDRV_PCM_TSTAMP_LAST + 1,
	    -EINVAL },
};

static void test_state_machine(void)
{
	const char *name = phase;
	struct snd_pcm_hw_params p;
	struct snd_pcm_sw_params sw;
	int frames[8];
	int fd = open(capture_node, O_RDWR);

	CHECK(fd >= 0);
	sw_request(&sw);
	CHECK(io(fd, SNDRV_PCM_IOCTL_SW_PARAMS, &sw) == -EBADFD);
	CHECK(readi(fd, frames, 1) == -EBADFD);
	stream_request(&p, SNDRV_PCM_FORMAT_S32_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(readi(fd, frames, 1) == -EBADFD);
	CHECK(readi(fd, frames, 0) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EBADFD);
	for (const struct sw_case &c : sw_cases) {
		phase = c.name;
		sw_request(&sw);
		sw.avail_min = c.avail_min;
		sw.silence_threshold = c.silence_threshold;
		sw.silence_size = c.silence_size;
		sw.tstamp_mode = c.tstamp_mode;
		CHECK(io(fd, SNDRV_PCM_IOCTL_SW_PARAMS, &sw) == c.err);
		CHECK(c.err != 0 || sw.boundary >= request_buffer_size);
	}
	phase = name;
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	/* below the start threshold a capture never starts: times out */
	CHECK(readi(fd, frames, 4) == -EIO);
	CHECK(
	    loggedf("timeout capture not started: asked=4 start_threshold=%lu",
		request_start_threshold));
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(logged("start"));
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EBUSY);
	CHECK(readi(fd, frames, 4) == 4);
	/* a capture's drain stops it: nothing is buffered */
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(readi(fd, frames, 4) == -EBADFD);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EBADFD);
	CHECK(logged("start error=EBADFD"));
	close(fd);
}

/*
 * Only the requests our PCM layer makes are answered; any other, ALSA's
 * included, fails with ENOTTY, so a layer that starts to rely on one
 * fails here rather than on a kernel the card does not model.
 */
static void test_unanswered(void)
{
	static const unsigned long requests[] = {
		SNDRV_PCM_IOCTL_PVERSION,
		SNDRV_PCM_IOCTL_INFO,
		SNDRV_PCM_IOCTL_TSTAMP,
		SNDRV_PCM_IOCTL_TTSTAMP,
		SNDRV_PCM_IOCTL_USER_PVERSION,
		SNDRV_PCM_IOCTL_HW_REFINE,
		SNDRV_PCM_IOCTL_HW_FREE,
		SNDRV_PCM_IOCTL_RESET,
		SNDRV_PCM_IOCTL_DROP,
		SNDRV_PCM_IOCTL_HWSYNC,
		SNDRV_PCM_IOCTL_STATUS_EXT,
		TCGETS,
	};
	static char arg[1024];
	int fd = open_ready(capture_node);

	CHECK(fd >= 0);
	for (unsigned long rq : requests)
		CHECK(io(fd, rq, arg) == -ENOTTY);
	/* one that carries a structure but is given none */
	CHECK(io(fd, SNDRV_PCM_IOCTL_SW_PARAMS, NULL) == -EFAULT);
	close(fd);
}

static void test_nodes(void)
{
	int fd;

	CHECK(open("/dev/snd/pcmC1D0c", O_RDWR) < 0 && errno == ENOENT);
	CHECK(logged("open /dev/snd/pcmC1D0c error=ENOENT"));
	fd = open(capture_node, O_RDWR | O_NONBLOCK);
	CHECK(fd >= 0);
	CHECK(logged("open /dev/snd/pcmC0D0c c nonblock=1"));
	/* one substream: a second opener is refused, or waits its turn */
	CHECK(open(capture_node, O_RDWR | O_NONBLOCK) < 0 && errno == EBUSY);
	CHECK(open_blocks(capture_node));
	close(fd);
	fd = open(capture_node, O_RDWR);
	CHECK(fd >= 0);
	CHECK(logged("open /dev/snd/pcmC0D0c c nonblock=0"));
	close(fd);
}

/* Capture gives the running sample index; VCARD_CAPTURE_FRAMES ends it. */
static void test_capture(void)
{
	static int frames[2 * 48000];
	short shorts[2 * 4];
	int fd = open_ready(capture_node);

	CHECK(fd >= 0);
	CHECK(readi(fd, frames, 48000) == 48000);
	CHECK(pattern_from(frames, 48000, 0));
	/* the pattern itself, as promised: each sample holds its index */
	bool indexed = true;
	for (unsigned long i = 0; i < 2ul * 48000; i++)
		indexed = indexed && sample_le(frames, i, 4) == i;
	CHECK(indexed);
	/* the pattern goes on across a stop and a re-prepare */
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 1024) == 1024);
	CHECK(sample_le(frames, 0, 4) == 2ul * 48000);
	close(fd);
	CHECK(logged("readi asked=48000 result=48000"));
	CHECK(logged("close captured=49024"));

	fd = open_ready(capture_node, SNDRV_PCM_FORMAT_S16_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(readi(fd, shorts, 4) == 4);
	CHECK(sample_le(shorts, 0, 2) == 0 && sample_le(shorts, 7, 2) == 7);
	close(fd);

	setenv("VCARD_CAPTURE_FRAMES", "1500", 1);
	fd = open_ready(capture_node);
	CHECK(readi(fd, frames, 1024) == 1024);
	CHECK(readi(fd, frames, 1024) == 476);
	CHECK(readi(fd, frames, 1024) == 0);
	CHECK(readi(fd, frames, 1024) == -EBADFD);
	close(fd);
	unsetenv("VCARD_CAPTURE_FRAMES");
	CHECK(logged("close captured=1500"));
}

/* The last buffer_size frames stay queued until a drain plays them. */
static void test_playback(void)
{
	const int *frames = played_frames();
	int fd;

	fd = open_ready(playback_node);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EPIPE); /* nothing queued */
	CHECK(writei(fd, frames, 5000) == 5000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(played_exactly(5000));
	CHECK(logged("close played=5000 dropped=0"));

	fd = open_ready(playback_node);
	CHECK(writei(fd, frames, 5000) == 5000);
	close(fd);
	CHECK(played_exactly(5000 - request_buffer_size));
	CHECK(loggedf("close played=%u dropped=%u", 5000 - request_buffer_size,
	    request_buffer_size));

	/* below the start threshold nothing plays until the drain; a
	 * PREPARE drops what is queued */
	fd = open_ready(playback_node);
	CHECK(writei(fd, frames, 100) == 100);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0); /* nothing queued */
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0); /* in SETUP */
	close(fd);
	CHECK(logged("close played=0 dropped=100"));

	/* a drain with frames queued starts a prepared stream */
	fd = open_ready(playback_node);
	CHECK(writei(fd, frames, 100) == 100);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(played_exactly(100));
}

/* A layer that left the descriptor non-blocking is caught. */
static void test_nonblocking(void)
{
	static int frames[2 * 4096];
	int fd = open_ready(capture_node);
	int flags = fcntl(fd, F_GETFL);

	CHECK(fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
	CHECK(readi(fd, frames, 1024) == -EAGAIN);
	CHECK(logged("readi asked=1024 result=-EAGAIN"));
	CHECK(fcntl(fd, F_SETFL, flags) == 0);
	CHECK(readi(fd, frames, 1024) == 1024);
	close(fd);

	fd = open_ready(playback_node);
	CHECK(fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
	CHECK(writei(fd, frames, 2ul * request_buffer_size) == -EAGAIN);
	CHECK(writei(fd, frames, request_buffer_size) == request_buffer_size);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EAGAIN);
	close(fd);
}

/* Only the programs' audio.raw is logged, with its mode. */
/* A file written whole through stdio, as rawcap writes audio.raw. */
static bool store(const char *path, const void *bytes, size_t size)
{
	FILE *f = fopen(path, "wb");
	bool ok;

	if (f == NULL)
		return false;
	ok = fwrite(bytes, 1, size, f) == size;
	return fclose(f) == 0 && ok;
}

/* Opened and closed again through stdio. */
static bool opens(const char *path, const char *mode)
{
	FILE *f = fopen(path, mode);

	return f != NULL && fclose(f) == 0;
}

static void test_fopen(void)
{
	CHECK(store("audio.raw", "frames", 6));
	CHECK(logged("fopen audio.raw wb"));
	CHECK(opens("audio.raw", "rb"));
	CHECK(logged("fopen audio.raw rb"));
	CHECK(opens("other.raw", "wb"));
	CHECK(strstr(read_text(getenv("VCARD_LOG"), NULL), "other") == NULL);
	CHECK(!opens("missing/audio.raw", "rb") && errno == ENOENT);
	CHECK(logged("fopen missing/audio.raw rb error=ENOENT"));
}

/* The lines of the log that begin with prefix. */
static int logged_lines(const char *prefix)
{
	const char *log = read_text(getenv("VCARD_LOG"), NULL);
	size_t n = strlen(prefix);
	int count = 0;

	for (const char *line = log; *line != '\0'; line++) {
		if (strncmp(line, prefix, n) == 0)
			count++;
		line = strchrnul(line, '\n');
		if (*line == '\0')
			break;
	}
	return count;
}

/* An fsync of audio.raw, the size it has then, or of the directory it
 * lies in is logged with its result, the kernel's; one of any other file
 * or directory is not.  A FIFO has nothing to flush (EINVAL). */
static void test_fsync(void)
{
	int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	int other = open("other.raw", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
	int sub = mkdir("sub", 0755) == 0 ?
	    open("sub", O_RDONLY | O_DIRECTORY | O_CLOEXEC) :
	    -1;
	FILE *f;
	int fifo;

	CHECK(dir >= 0 && other >= 0 && sub >= 0);
	if (dir < 0 || other < 0 || sub < 0)
		return;
	f = fopen("audio.raw", "wb");
	CHECK(f != NULL);
	if (f == NULL)
		return;
	CHECK(fwrite("frames", 1, 6, f) == 6 && fflush(f) == 0);
	CHECK(fsync(fileno(f)) == 0);
	CHECK(logged("fsync audio.raw size=6"));
	CHECK(fsync(dir) == 0);
	CHECK(logged("fsync ."));
	/* cppcheck 2.17 takes the stream closed in the argument of a call for
	 * one used after its close. */
	// cppcheck-suppress deallocuse
	CHECK(fclose(f) == 0);
	CHECK(fsync(other) == 0 && fsync(sub) == 0);
	CHECK(logged_lines("fsync ") == 2);
	close(other);
	close(sub);
	close(dir);

	CHECK(unlink("audio.raw") == 0 && mkfifo("audio.raw", 0644) == 0);
	fifo = open("audio.raw", O_RDWR | O_CLOEXEC);
	CHECK(fifo >= 0);
	if (fifo < 0)
		return;
	CHECK(fsync(fifo) < 0 && errno == EINVAL);
	CHECK(logged("fsync audio.raw size=0 error=EINVAL"));
	close(fifo);
}

/* ---- faults ---- */

static void fault_calloc(void)
{
	errno = 0;
	void *c = calloc(1, 16);
	CHECK(c == NULL && errno == ENOMEM);
	free(c);
	void *m = malloc(16);
	CHECK(m != NULL);
	free(m);
}

static void fault_malloc(void)
{
	void *m = malloc(12344);
	void *refused = malloc(12345);
	CHECK(refused == NULL && errno == ENOMEM);
	free(refused);
	CHECK(m != NULL);
	free(m);
}

static void fault_enoent(void)
{
	CHECK(open(capture_node, O_RDWR | O_NONBLOCK) < 0 && errno == ENOENT);
	CHECK(open(playback_node, O_RDWR) < 0 && errno == ENOENT);
}

/* A busy device fails a non-blocking open at once and holds a blocking
 * one until it is released. */
static void fault_ebusy(void)
{
	CHECK(open(capture_node, O_RDWR | O_NONBLOCK) < 0 && errno == EBUSY);
	CHECK(logged("open /dev/snd/pcmC0D0c error=EBUSY"));
	CHECK(open_blocks(capture_node));
	CHECK(open_blocks(playback_node));
}

static void fault_hw_params(void)
{
	CHECK(open_ready(capture_node) < 0);
	CHECK(logged("hw_params error=EINVAL"));
}

static void fault_sw_params(void)
{
	CHECK(open_ready(capture_node) < 0);
	CHECK(logged("sw_params error=EINVAL"));
}

/* Runs a check on a ready stream of each direction with its transfer. */
static void each_direction(void (*check_stream)(int fd, unsigned long rq))
{
	static const char *const nodes[] = { capture_node, playback_node };

	for (const char *node : nodes) {
		int fd = open_ready(node);

		CHECK(fd >= 0);
		check_stream(fd,
		    node == capture_node ? SNDRV_PCM_IOCTL_READI_FRAMES :
					   SNDRV_PCM_IOCTL_WRITEI_FRAMES);
		close(fd);
	}
}

static int fault_frames[2 * 2048];

static void eio_stream(int fd, unsigned long rq)
{
	CHECK(xfer(fd, rq, fault_frames, 2048) == -EIO);
}

static void fault_eio(void)
{
	each_direction(eio_stream);
	CHECK(logged("readi asked=2048 result=-EIO"));
	CHECK(logged("writei asked=2048 result=-EIO"));
}

static void xrun_once_stream(int fd, unsigned long rq)
{
	CHECK(xfer(fd, rq, fault_frames, 2048) == -EPIPE);
	CHECK(xfer(fd, rq, fault_frames, 2048) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(xfer(fd, rq, fault_frames, 2048) == 2048);
}

static void fault_xrun(void)
{
	each_direction(xrun_once_stream);
	CHECK(logged("readi asked=2048 result=-EPIPE"));
	CHECK(logged("xrun"));
}

static void xrun_always_stream(int fd, unsigned long rq)
{
	CHECK(xfer(fd, rq, fault_frames, 2048) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(xfer(fd, rq, fault_frames, 2048) == -EPIPE);
}

static void fault_xrun_always(void)
{
	each_direction(xrun_always_stream);
	CHECK(logged("readi asked=2048 result=-EPIPE"));
}

/* The device fails while playing out: what was queued is lost. */
static void fault_drain(void)
{
	const int *frames = played_frames();
	int fd = open_ready(playback_node);

	CHECK(writei(fd, frames, 3000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EIO);
	CHECK(logged("drain error=EIO"));
	close(fd);
	CHECK(loggedf("close played=%u dropped=%u", 3000 - request_buffer_size,
	    request_buffer_size));
	CHECK(played_exactly(3000 - request_buffer_size));

	/* with nothing queued there is nothing to fail */
	fd = open_ready(playback_node);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	fd = open_ready(capture_node);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
}

/*
 * One overrun at 3000 frames: the transfer that meets it returns what it
 * moved, the next fails until a PREPARE, and the source resumes a buffer
 * later.  Restarted, a read below the start threshold waits for a START.
 */
static void fault_xrun_at(void)
{
	static int frames[2 * 10000];
	const int *out = played_frames();
	struct snd_pcm_sw_params sw;
	unsigned long left;
	int fd = open_ready(capture_node);

	CHECK(readi(fd, frames, 10000) == 3000);
	CHECK(pattern_from(frames, 3000, 0));
	CHECK(logged("xrun"));
	CHECK(readi(fd, frames, 1024) == -EPIPE);
	CHECK(readi(fd, frames, 1024) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, request_start_threshold - 1) == -EIO);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(readi(fd, frames, 1000) == 1000);
	CHECK(pattern_from(frames, 1000, 3000 + request_buffer_size));
	/* once only */
	CHECK(readi(fd, frames, 10000) == 10000);
	CHECK(pattern_from(frames, 10000, 4000 + request_buffer_size));
	close(fd);
	CHECK(logged("close captured=14000"));

	/* Playback: the buffer ran empty, every accepted frame was heard. */
	fd = open_ready(playback_node);
	CHECK(writei(fd, out, 5000) == 3000);
	CHECK(played_exactly(3000));
	CHECK(writei(fd, from(out, 3000), 2000) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(writei(fd, from(out, 3000), 2000) == 2000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(played_exactly(5000));
	CHECK(logged("close played=5000 dropped=0"));

	/* Stopped at a threshold below the buffer, the underrun leaves
	 * buffer - threshold frames queued, and the PREPARE drops them. */
	sw_request(&sw);
	sw.stop_threshold = request_buffer_size * 3 / 4;
	left = request_buffer_size - sw.stop_threshold;
	fd = open_ready(playback_node, SNDRV_PCM_FORMAT_S32_LE, &sw);
	CHECK(writei(fd, out, 5000) == 3000);
	CHECK(played_exactly(3000 - left));
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	close(fd);
	CHECK(loggedf("close played=%lu dropped=%lu", 3000 - left, left));
}

/* The same from a VCARD_CAPTURE file: a buffer of its frames is lost,
 * and an overrun near its end leaves nothing to resume. */
static void fault_xrun_at_file(void)
{
	static int source[2 * 4000], frames[2 * 4000];
	char end[16];
	int fd;

	for (int i = 0; i < 2 * 4000; i++)
		source[i] = i * 3 + 1;
	CHECK(store(scratch_file("source"), source, sizeof(source)));
	setenv("VCARD_CAPTURE", scratch_file("source"), 1);
	fd = open_ready(capture_node);
	CHECK(readi(fd, frames, 4000) == 1000);
	CHECK(memcmp(frames, source, bytes_of(1000)) == 0);
	CHECK(readi(fd, frames, 4000) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 4000) == 4000 - 1000 - request_buffer_size);
	CHECK(memcmp(frames, from(source, 1000 + request_buffer_size),
		  bytes_of(4000 - 1000 - request_buffer_size)) == 0);
	CHECK(readi(fd, frames, 4000) == 0);
	close(fd);
	CHECK(loggedf("close captured=%u", 4000 - request_buffer_size));

	/* VCARD_CAPTURE_FRAMES ends the source, frames lost included: here
	 * inside the buffer lost */
	snprintf(end, sizeof(end), "%u", 1000 + request_buffer_size / 2);
	setenv("VCARD_CAPTURE_FRAMES", end, 1);
	fd = open_ready(capture_node);
	CHECK(readi(fd, frames, 4000) == 1000);
	CHECK(readi(fd, frames, 4000) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 4000) == 0);
	close(fd);
	CHECK(logged("close captured=1000"));
	unsetenv("VCARD_CAPTURE_FRAMES");
	unsetenv("VCARD_CAPTURE");
}

/* Overruns again and again, each after 1500 more frames moved. */
static void fault_xrun_every(void)
{
	static int frames[2 * 4000];
	const int *out = played_frames();
	int fd = open_ready(capture_node);

	CHECK(readi(fd, frames, 4000) == 1500);
	CHECK(pattern_from(frames, 1500, 0));
	CHECK(readi(fd, frames, 2500) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 2500) == 1500);
	CHECK(pattern_from(frames, 1500, 1500 + request_buffer_size));
	CHECK(readi(fd, frames, 1000) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(readi(fd, frames, 1000) == 1000);
	CHECK(pattern_from(frames, 1000, 3000 + 2 * request_buffer_size));
	close(fd);
	CHECK(logged("close captured=4000"));

	fd = open_ready(playback_node);
	CHECK(writei(fd, out, 4000) == 1500);
	CHECK(writei(fd, from(out, 1500), 2500) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(writei(fd, from(out, 1500), 2500) == 1500);
	CHECK(writei(fd, from(out, 3000), 1000) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(writei(fd, from(out, 3000), 1000) == 1000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(played_exactly(4000));
	CHECK(logged("close played=4000 dropped=0"));
}

/* At most 300 frames a call; the request asked still starts a capture. */
static void fault_chunk(void)
{
	static int frames[2 * 2000];
	const int *out = played_frames();
	unsigned long done = 0;
	long n;
	int fd = open_ready(capture_node);

	CHECK(readi(fd, frames, 2000) == 300);
	CHECK(readi(fd, from(frames, 300), 1700) == 300);
	CHECK(pattern_from(frames, 600, 0));
	close(fd);
	CHECK(logged("readi asked=2000 result=300"));

	fd = open_ready(playback_node);
	while (done < 5000 &&
	    (n = writei(fd, from(out, done), 5000 - done)) > 0)
		done += n;
	CHECK(done == 5000);
	CHECK(logged("writei asked=5000 result=300"));
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(played_exactly(5000));
}

/* A device that moves nothing: result 0, no error, the state unchanged. */
static void stall_stream(int fd, unsigned long rq)
{
	CHECK(xfer(fd, rq, fault_frames, 1024) == 0);
	CHECK(xfer(fd, rq, fault_frames, 1024) == 0);
}

static void fault_stall(void)
{
	each_direction(stall_stream);
	CHECK(logged("readi asked=1024 result=0"));
	CHECK(logged("writei asked=1024 result=0"));
	CHECK(logged("close captured=0"));
	CHECK(logged("close played=0 dropped=0"));
}

static void stop_at_stream(int fd, unsigned long rq)
{
	CHECK(xfer(fd, rq, fault_frames, 1024) == 1024);
	CHECK(xfer(fd, rq, fault_frames, 1024) == 476);
	CHECK(xfer(fd, rq, fault_frames, 1024) == 0);
	CHECK(xfer(fd, rq, fault_frames, 1024) == 0);
}

static void fault_stop_at(void)
{
	each_direction(stop_at_stream);
	CHECK(logged("close captured=1500"));
	CHECK(logged("writei asked=1024 result=476"));
}

/* Every PREPARE fails; the stream is left in SETUP. */
static void fault_prepare(void)
{
	struct snd_pcm_hw_params p;
	struct snd_pcm_sw_params sw;
	int frames[2];
	int fd = open(capture_node, O_RDWR);

	stream_request(&p, SNDRV_PCM_FORMAT_S32_LE);
	sw_request(&sw);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_SW_PARAMS, &sw) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EIO);
	CHECK(logged("prepare error=EIO"));
	CHECK(readi(fd, frames, 1) == -EBADFD);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EIO);
	close(fd);
}

/* Only the second: the one after an xrun, which leaves it in XRUN. */
static void fault_prepare_second(void)
{
	int frames[2 * 1024];
	int fd = open_ready(capture_node);

	CHECK(fd >= 0);
	CHECK(readi(fd, frames, 1024) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EIO);
	CHECK(logged("prepare error=EIO"));
	CHECK(readi(fd, frames, 1024) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 1024) == 1024);
	close(fd);
}

/* ---- suspends ---- */

static int resume_io(int fd)
{
	return io(fd, SNDRV_PCM_IOCTL_RESUME);
}

/*
 * A suspend at 3000 frames: the transfer that meets it returns what it
 * moved, the next ones fail with ESTRPIPE, a drain or a START finds the
 * stream in a bad state, and a RESUME puts it back as it was.  A capture
 * loses the second the machine slept; a playback keeps its queue.
 */
static void fault_suspend_at(void)
{
	static int frames[2 * 10000];
	const int *out = played_frames();
	int fd = open(capture_node, O_RDWR);

	/* only a suspended stream resumes */
	CHECK(resume_io(fd) == -EBADFD);
	CHECK(logged("resume error=EBADFD"));
	close(fd);
	fd = open_ready(capture_node);
	CHECK(resume_io(fd) == -EBADFD);
	CHECK(readi(fd, frames, 10000) == 3000);
	CHECK(pattern_from(frames, 3000, 0));
	CHECK(logged("suspend"));
	CHECK(readi(fd, frames, 1000) == -ESTRPIPE);
	CHECK(logged("readi asked=1000 result=-ESTRPIPE"));
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EBADFD);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EBADFD);
	CHECK(readi(fd, frames, 1000) == -ESTRPIPE);
	CHECK(resume_io(fd) == 0);
	CHECK(logged("resume"));
	CHECK(resume_io(fd) == -EBADFD);
	/* running again: a read below the start threshold needs no START */
	CHECK(readi(fd, frames, 100) == 100);
	CHECK(pattern_from(frames, 100, 3000 + 48000));
	/* once only */
	CHECK(readi(fd, frames, 10000) == 10000);
	CHECK(pattern_from(frames, 10000, 3100 + 48000));
	close(fd);
	CHECK(logged("close captured=13100"));

	/* Playback: what was queued at the suspend plays after the RESUME. */
	fd = open_ready(playback_node);
	CHECK(writei(fd, out, 5000) == 3000);
	CHECK(played_exactly(3000 - request_buffer_size));
	CHECK(writei(fd, from(out, 3000), 2000) == -ESTRPIPE);
	CHECK(logged("writei asked=2000 result=-ESTRPIPE"));
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EBADFD);
	CHECK(resume_io(fd) == 0);
	CHECK(writei(fd, from(out, 3000), 2000) == 2000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(played_exactly(5000));
	CHECK(logged("close played=5000 dropped=0"));

	/* A PREPARE instead drops it. */
	fd = open_ready(playback_node);
	CHECK(writei(fd, out, 5000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(resume_io(fd) == -EBADFD);
	CHECK(writei(fd, from(out, 3000), 2000) == 2000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(loggedf("close played=%u dropped=%u", 5000 - request_buffer_size,
	    request_buffer_size));
}

/* Suspends again and again, each after 1500 more frames moved; resumed,
 * or prepared again, which in a capture needs a START. */
static void fault_suspend_every(void)
{
	static int frames[2 * 4000];
	int fd = open_ready(capture_node);

	CHECK(readi(fd, frames, 4000) == 1500);
	CHECK(pattern_from(frames, 1500, 0));
	CHECK(readi(fd, frames, 2500) == -ESTRPIPE);
	CHECK(resume_io(fd) == 0);
	CHECK(readi(fd, frames, 2500) == 1500);
	CHECK(pattern_from(frames, 1500, 1500 + 48000));
	CHECK(readi(fd, frames, 1000) == -ESTRPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, request_start_threshold - 1) == -EIO);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(readi(fd, frames, 1000) == 1000);
	CHECK(pattern_from(frames, 1000, 3000 + 2 * 48000));
	close(fd);
	CHECK(logged("close captured=4000"));
}

/* Suspended with an overrun pending, it resumes into XRUN, as the kernel
 * keeps any state but OPEN and SETUP for the RESUME. */
static void fault_suspend_in_xrun(void)
{
	static int frames[2 * 2000];
	int fd = open_ready(capture_node);

	CHECK(readi(fd, frames, 2000) == 1000);
	CHECK(readi(fd, frames, 1000) == -ESTRPIPE);
	CHECK(resume_io(fd) == 0);
	CHECK(readi(fd, frames, 1000) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 1024) == 1024);
	CHECK(pattern_from(frames, 1024, 1000 + request_buffer_size + 48000));
	close(fd);
}

/* Every transfer suspends the stream.  One never started resumes
 * PREPARED, and takes a START; a running one resumes running. */
static void fault_suspend_always(void)
{
	int frames[2 * 1024];
	int fd = open_ready(capture_node);

	CHECK(readi(fd, frames, 1024) == -ESTRPIPE);
	CHECK(resume_io(fd) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(readi(fd, frames, 1024) == -ESTRPIPE);
	CHECK(resume_io(fd) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EBADFD);
	close(fd);
	CHECK(logged("close captured=0"));
}

/* A card still waking answers EAGAIN twice after each suspend. */
static void fault_resume_eagain(void)
{
	static int frames[2 * 2000];
	int fd = open_ready(capture_node);

	CHECK(resume_io(fd) == -EBADFD);
	for (int suspend = 0; suspend < 2; suspend++) {
		CHECK(readi(fd, frames, 2000) == 1000);
		CHECK(readi(fd, frames, 2000) == -ESTRPIPE);
		CHECK(resume_io(fd) == -EAGAIN);
		CHECK(resume_io(fd) == -EAGAIN);
		CHECK(readi(fd, frames, 2000) == -ESTRPIPE);
		CHECK(resume_io(fd) == 0);
	}
	CHECK(logged("resume error=EAGAIN"));
	close(fd);
}

/* A card without SNDRV_PCM_INFO_RESUME: its HW_PARAMS says so, a RESUME
 * of a suspended stream fails with ENOSYS, and only a PREPARE helps. */
static void fault_resume_enosys(void)
{
	static int frames[2 * 2000];
	const int *out = played_frames();
	struct snd_pcm_hw_params p;
	int fd = open(capture_node, O_RDWR);

	stream_request(&p, SNDRV_PCM_FORMAT_S32_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK((vcard_hw.info & SNDRV_PCM_INFO_RESUME) != 0);
	CHECK(p.info == (vcard_hw.info & ~SNDRV_PCM_INFO_RESUME));
	close(fd);

	fd = open_ready(capture_node);
	CHECK(resume_io(fd) == -EBADFD);
	CHECK(readi(fd, frames, 2000) == 1000);
	CHECK(readi(fd, frames, 2000) == -ESTRPIPE);
	CHECK(resume_io(fd) == -ENOSYS);
	CHECK(logged("resume error=ENOSYS"));
	CHECK(resume_io(fd) == -ENOSYS);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 2000) == 2000);
	CHECK(pattern_from(frames, 2000, 1000 + 48000));
	close(fd);

	fd = open_ready(playback_node);
	CHECK(writei(fd, out, 2000) == 1000);
	CHECK(writei(fd, from(out, 1000), 1000) == -ESTRPIPE);
	CHECK(resume_io(fd) == -ENOSYS);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	close(fd);
	CHECK(logged("close played=0 dropped=1000"));
}

/* A failed PREPARE of a suspended stream leaves it stopped in SETUP, as
 * the kernel stops it before it prepares. */
static void fault_prepare_suspended(void)
{
	static int frames[2 * 2000];
	int fd = open_ready(capture_node);

	CHECK(readi(fd, frames, 2000) == 1000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EIO);
	CHECK(readi(fd, frames, 2000) == -EBADFD);
	CHECK(resume_io(fd) == -EBADFD);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(readi(fd, frames, 2000) == 2000);
	close(fd);
}

/* Suspended in the drain with 1000 of the frames queued played: the drain
 * answers EBADFD, as the kernel's drain restarted after the freeze does;
 * resumed, the stream drains on; prepared, the rest is dropped. */
static void fault_drain_suspend(void)
{
	const int *out = played_frames();
	int fd = open_ready(playback_node);

	CHECK(writei(fd, out, 3000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EBADFD);
	CHECK(logged("drain error=EBADFD"));
	CHECK(played_exactly(3000 - request_buffer_size + 1000));
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EBADFD);
	CHECK(writei(fd, out, 100) == -ESTRPIPE);
	CHECK(resume_io(fd) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(played_exactly(3000));
	close(fd);
	CHECK(logged("close played=3000 dropped=0"));

	fd = open_ready(playback_node);
	CHECK(writei(fd, out, 3000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EBADFD);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(loggedf("close played=%u dropped=%u",
	    3000 - request_buffer_size + 1000, request_buffer_size - 1000));
}

/* A suspend that ends the drain's wait, without a freeze: ESTRPIPE, and
 * once resumed the stream drains on. */
static void fault_drain_estrpipe(void)
{
	const int *out = played_frames();
	int fd = open_ready(playback_node);

	CHECK(writei(fd, out, 3000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -ESTRPIPE);
	CHECK(logged("drain error=ESTRPIPE"));
	CHECK(played_exactly(3000 - request_buffer_size + 1000));
	CHECK(resume_io(fd) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(played_exactly(3000));
	close(fd);
}

/* The state as SNDRV_PCM_IOCTL_STATUS reads it. */
static snd_pcm_state_t state_of(int fd)
{
	struct snd_pcm_status st;

	memset(&st, 0xff, sizeof(st));
	return io(fd, SNDRV_PCM_IOCTL_STATUS, &st) == 0 ? st.state :
							  (snd_pcm_state_t)-1;
}

/* A STATUS of either layout the kernel knows gives the state, the rest of
 * it 0 and nothing past it touched; any other size is no request of the
 * kernel's (ENOTTY), nor are the other directions and STATUS_EXT, which
 * the layer never makes.  The layouts, for a time_t of 32 and of 64 bits,
 * are 108 bytes and 152, or 128 where a frame count has 32 bits, in a
 * 32-bit process on either kernel. */
static void test_status(void)
{
	const unsigned int nr = _IOC_NR(SNDRV_PCM_IOCTL_STATUS);
	const size_t known[] = { 108, sizeof(long) == 8 ? 152u : 128u };
	const size_t unknown[] = { 0, 4, 104, 107, 109, 112,
		sizeof(long) == 8 ? 128u : 152u, 160, 256 };
	static unsigned char st[512];
	int fd = open_ready(playback_node);
	snd_pcm_state_t state;
	bool zero;

	for (size_t size : known) {
		memset(st, 0xff, sizeof(st));
		CHECK(io(fd, _IOC(_IOC_READ, 'A', nr, size), st) == 0);
		memcpy(&state, st, sizeof(state));
		CHECK(state == SNDRV_PCM_STATE_PREPARED);
		zero = true;
		for (size_t i = sizeof(state); i < size; i++)
			zero = zero && st[i] == 0;
		CHECK(zero);
		CHECK(st[size] == 0xff);
	}
	for (size_t size : unknown)
		CHECK(io(fd, _IOC(_IOC_READ, 'A', nr, size), st) == -ENOTTY);
	CHECK(io(fd, _IOC(_IOC_WRITE, 'A', nr, 108), st) == -ENOTTY);
	CHECK(io(fd, _IOC(_IOC_READ | _IOC_WRITE, 'A', nr, 108), st) ==
	    -ENOTTY);
	CHECK(io(fd, _IOC(_IOC_READ | _IOC_WRITE, 'A', 0x24, 108), st) ==
	    -ENOTTY);
	close(fd);
}

/* A STATUS that fails, EIO. */
static void fault_status(void)
{
	int fd = open_ready(playback_node);

	CHECK(state_of(fd) == (snd_pcm_state_t)-1 && errno == EIO);
	close(fd);
}

/* Stopped for an xrun in the drain with 1000 of the frames queued
 * played: the drain answers 0 and leaves XRUN, the rest unplayed until a
 * PREPARE drops it; prepared, the stream plays and drains again. */
static void fault_drain_xrun(void)
{
	const int *out = played_frames();
	int fd = open_ready(playback_node);

	CHECK(writei(fd, out, 3000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(logged("xrun"));
	CHECK(played_exactly(3000 - request_buffer_size + 1000));
	CHECK(state_of(fd) == SNDRV_PCM_STATE_XRUN);
	CHECK(writei(fd, out, 100) == -EPIPE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(writei(fd, out, 100) == 100);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(state_of(fd) == SNDRV_PCM_STATE_SETUP);
	close(fd);
	CHECK(loggedf("close played=%u dropped=%u",
	    3000 - request_buffer_size + 1000 + 100,
	    request_buffer_size - 1000));
}

/* A driver that leaves the stream RUNNING in the drain: the drain
 * answers 0 with nothing played, and only the state tells; the next
 * drain plays the queue. */
static void fault_drain_state(void)
{
	const int *out = played_frames();
	int fd = open_ready(playback_node);

	CHECK(writei(fd, out, 3000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(played_exactly(3000 - request_buffer_size));
	CHECK(state_of(fd) == SNDRV_PCM_STATE_RUNNING);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(played_exactly(3000));
	CHECK(state_of(fd) == SNDRV_PCM_STATE_SETUP);
	close(fd);
	CHECK(logged("close played=3000 dropped=0"));
}

/* A driver that suspends its stream on its own while it drains: the
 * drain ends with 0 and only the state tells that the rest is unplayed;
 * resumed, the stream drains on. */
static void fault_drain_suspend_quiet(void)
{
	const int *out = played_frames();
	int fd = open_ready(playback_node);

	CHECK(state_of(fd) == SNDRV_PCM_STATE_PREPARED);
	CHECK(writei(fd, out, 3000) == 3000);
	CHECK(state_of(fd) == SNDRV_PCM_STATE_RUNNING);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(played_exactly(3000 - request_buffer_size + 1000));
	CHECK(state_of(fd) == SNDRV_PCM_STATE_SUSPENDED);
	CHECK(resume_io(fd) == 0);
	CHECK(state_of(fd) == SNDRV_PCM_STATE_DRAINING);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(played_exactly(3000));
	CHECK(state_of(fd) == SNDRV_PCM_STATE_SETUP);
	close(fd);
}

/* Whole periods only: a partial last period never plays, and the drain
 * that waits for it times out with EIO, the stream stopped; whole ones
 * play and drain. */
static void fault_whole_periods(void)
{
	const int *out = played_frames();
	int fd = open_ready(playback_node);

	CHECK(writei(fd, out, 3000) == 3000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EIO);
	CHECK(logged("timeout drain partial period: queued=952"));
	CHECK(played_exactly(2048));
	CHECK(state_of(fd) == SNDRV_PCM_STATE_SETUP);
	close(fd);
	CHECK(logged("close played=2048 dropped=952"));

	fd = open_ready(playback_node);
	CHECK(writei(fd, out, 3072) == 3072);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	CHECK(logged("close played=3072 dropped=0"));
}

/* A START refused leaves the stream prepared; a capture's READI of the
 * whole start threshold still starts it. */
static void fault_start(void)
{
	int frames[2 * 1024];
	int fd = open_ready(capture_node);

	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EIO);
	CHECK(logged("start error=EIO"));
	CHECK(readi(fd, frames, 1024) == 1024);
	close(fd);
}

/* Unplugged once 1500 frames have moved: from then on every request
 * fails with ENODEV, and what was queued (all 1500 in a buffer that holds
 * them) is never heard. */
static void unplug_stream(int fd, unsigned long rq)
{
	struct snd_pcm_hw_params p;
	static char arg[1024];

	CHECK(xfer(fd, rq, fault_frames, 2048) == 1500);
	CHECK(xfer(fd, rq, fault_frames, 2048) == -ENODEV);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -ENODEV);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -ENODEV);
	CHECK(resume_io(fd) == -ENODEV);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -ENODEV);
	stream_request(&p, SNDRV_PCM_FORMAT_S32_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == -ENODEV);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PVERSION, arg) == -ENODEV);
}

static void fault_unplug(void)
{
	const unsigned int unplugged_queued = request_buffer_size < 1500 ?
	    request_buffer_size :
	    1500;
	each_direction(unplug_stream);
	CHECK(logged("readi asked=2048 result=-ENODEV"));
	CHECK(logged("writei asked=2048 result=-ENODEV"));
	CHECK(logged("prepare error=ENODEV"));
	CHECK(logged("close captured=1500"));
	CHECK(loggedf("close played=%u dropped=%u", 1500 - unplugged_queued,
	    unplugged_queued));
}

/* A file that measures its size but whose read fails, or delivers less
 * than it measures; writing it is left alone. */
static void file_faults(bool eio)
{
	char bytes[1000], got[1000];
	FILE *f;

	for (size_t i = 0; i < sizeof(bytes); i++)
		bytes[i] = (char)(i * 13);
	CHECK(!opens("audio.raw", "rb") && errno == ENOENT);
	CHECK(logged("fopen audio.raw rb error=ENOENT"));
	CHECK(store("audio.raw", bytes, sizeof(bytes)));
	f = fopen("audio.raw", "rb");
	CHECK(f != NULL);
	if (f == NULL)
		return;
	CHECK(fseek(f, 0, SEEK_END) == 0 && ftell(f) == 1000);
	CHECK(fseek(f, 0, SEEK_SET) == 0);
	errno = 0;
	if (eio) {
		CHECK(fread(got, 1, sizeof(got), f) == 0);
		CHECK(ferror(f) && errno == EIO);
	} else {
		CHECK(fread(got, 1, sizeof(got), f) == 100);
		CHECK(feof(f) && !ferror(f));
		CHECK(memcmp(got, bytes, 100) == 0);
	}
	CHECK(fclose(f) == 0);
	CHECK(logged("fopen audio.raw rb"));
}

static void fault_read_eio(void)
{
	file_faults(true);
}

static void fault_read_short(void)
{
	file_faults(false);
}

/* Only the second fsync of audio.raw or its directory fails, with EIO:
 * here the directory's. */
static void fault_fsync(void)
{
	int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	int fd = open("audio.raw", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

	CHECK(dir >= 0 && fd >= 0);
	if (dir < 0 || fd < 0)
		return;
	CHECK(fsync(fd) == 0);
	CHECK(logged("fsync audio.raw size=0"));
	errno = 0;
	CHECK(fsync(dir) < 0 && errno == EIO);
	CHECK(logged("fsync . error=EIO"));
	CHECK(fsync(fd) == 0 && fsync(dir) == 0);
	CHECK(logged_lines("fsync ") == 4);
	close(fd);
	close(dir);
}

struct card_case {
	const char *name;
	const char *fault; /* VCARD_FAULT, or NULL */
	void (*run)(void);
};

static void test_every_fault(void);

static const struct card_case cases[] = {
	{ "every_fault", NULL, test_every_fault },
	{ "nodes", NULL, test_nodes },
	{ "choice", NULL, test_choice },
	{ "refusals", NULL, test_refusals },
	{ "state_machine", NULL, test_state_machine },
	{ "unanswered", NULL, test_unanswered },
	{ "capture", NULL, test_capture },
	{ "playback", NULL, test_playback },
	{ "nonblocking", NULL, test_nonblocking },
	{ "fopen", NULL, test_fopen },
	{ "fsync", NULL, test_fsync },
	{ "status", NULL, test_status },
	{ "calloc", "calloc", fault_calloc },
	{ "malloc", "malloc=12345", fault_malloc },
	{ "enoent", "enoent", fault_enoent },
	{ "ebusy", "ebusy", fault_ebusy },
	{ "hw_params", "hw_params", fault_hw_params },
	{ "sw_params", "sw_params", fault_sw_params },
	{ "eio", "eio", fault_eio },
	{ "xrun", "xrun", fault_xrun },
	{ "xrun_always", "xrun_always", fault_xrun_always },
	{ "drain", "drain", fault_drain },
	{ "xrun_at", "xrun_at=3000", fault_xrun_at },
	{ "xrun_at_file", "xrun_at=1000", fault_xrun_at_file },
	{ "xrun_every", "xrun_every=1500", fault_xrun_every },
	{ "chunk", "chunk=300", fault_chunk },
	{ "stall", "stall", fault_stall },
	{ "stop_at", "stop_at=1500", fault_stop_at },
	{ "prepare", "prepare", fault_prepare },
	{ "prepare_second", "prepare=2,xrun", fault_prepare_second },
	{ "suspend_at", "suspend_at=3000", fault_suspend_at },
	{ "suspend_every", "suspend_every=1500", fault_suspend_every },
	{ "suspend_in_xrun", "xrun_at=1000,suspend_at=1000",
	    fault_suspend_in_xrun },
	{ "suspend_always", "suspend_always", fault_suspend_always },
	{ "resume_eagain", "suspend_every=1000,resume_eagain=2",
	    fault_resume_eagain },
	{ "resume_enosys", "suspend_at=1000,resume_enosys",
	    fault_resume_enosys },
	{ "prepare_suspended", "suspend_at=1000,prepare=2",
	    fault_prepare_suspended },
	{ "drain_suspend", "drain_suspend=1000", fault_drain_suspend },
	{ "drain_estrpipe", "drain_estrpipe=1000", fault_drain_estrpipe },
	{ "drain_suspend_quiet", "drain_suspend_quiet=1000",
	    fault_drain_suspend_quiet },
	{ "drain_xrun", "drain_xrun=1000", fault_drain_xrun },
	{ "drain_state", "drain_state=3", fault_drain_state },
	{ "status_refused", "status", fault_status },
	{ "whole_periods", "whole_periods", fault_whole_periods },
	{ "start", "start", fault_start },
	{ "unplug", "unplug=1500", fault_unplug },
	{ "read_eio", "read_eio", fault_read_eio },
	{ "read_short", "read_short=100", fault_read_short },
	{ "fsync_refused", "fsync=2", fault_fsync },
};

/* The faults of faults.def, for the README's table and the check that a
 * case gives each. */
struct fault_entry {
	const char *name;
	enum fault_number number;
	unsigned long long least;
	const char *what;
};

static const struct fault_entry fault_list[] = {
#define FAULT(name, number, least, what) { #name, number, least, what },
#include "faults.def"
#undef FAULT
};

static bool gives(const char *list, const char *name)
{
	struct fault_word w;

	for (list = fault_words(list); next_fault_word(&list, &w);)
		if (w.name_len == strlen(name) &&
		    memcmp(w.text, name, w.name_len) == 0)
			return true;
	return false;
}

/* A fault that no case gives is a behaviour of the card nothing checks. */
static void test_every_fault(void)
{
	for (const struct fault_entry &f : fault_list) {
		char what[96];
		bool given = false;

		for (const struct card_case &c : cases)
			given = given || gives(c.fault, f.name);
		snprintf(what, sizeof(what), "a case gives %s", f.name);
		check(given, what, __LINE__);
	}
}

static const char *number_text(enum fault_number number)
{
	switch (number) {
	case optional_number:
		return "[=<n>]";
	case needs_number:
		return "=<n>";
	case no_number:
		break;
	}
	return "";
}

/* The table of tests/vcard/README.md, a row a fault. */
static int print_faults(void)
{
	printf("| fault | least `<n>` | what |\n|---|---|---|\n");
	for (const struct fault_entry &f : fault_list) {
		char least[24] = "";

		if (f.number != no_number)
			snprintf(least, sizeof(least), "%llu", f.least);
		printf("| `%s%s` | %s | %s |\n", f.name, number_text(f.number),
		    least, f.what);
	}
	return fflush(stdout) == 0 ? 0 : 1;
}

/* Under RAWTOOLS_EMULATOR (e.g. "qemu-arm-static -L <sysroot>") when this
 * is a build for another target: its words go first. */
static void exec_self(const char *self, const char *name)
{
	const char *emulator = getenv("RAWTOOLS_EMULATOR");
	static char words[1024];
	char *argv[32];
	int n = 0;

	snprintf(words, sizeof(words), "%s", emulator ? emulator : "");
	for (char *w = strtok(words, " "); w != NULL && n < 27;
	    w = strtok(NULL, " "))
		argv[n++] = w;
	argv[n++] = const_cast<char *>(self);
	argv[n++] = const_cast<char *>("--child");
	argv[n++] = scratch;
	argv[n++] = const_cast<char *>(name);
	argv[n] = NULL;
	execvp(argv[0], argv);
	_exit(127);
}

static int remove_one(const char *path, const struct stat *, int, struct FTW *)
{
	return remove(path);
}

/* Why a case failed: what its process left in the scratch directory, or
 * how that process ended. */
static void failure_reason(int status, char *reason, size_t size)
{
	size_t n = 0;
	int fd = open(scratch_file("reason"), O_RDONLY | O_CLOEXEC);

	if (fd >= 0) {
		ssize_t r = read(fd, reason, size - 1);

		n = r > 0 ? (size_t)r : 0;
		close(fd);
	}
	reason[n] = '\0';
	if (n > 0)
		return;
	if (WIFSIGNALED(status))
		snprintf(reason, size, "killed by signal %d", WTERMSIG(status));
	else if (WIFEXITED(status))
		snprintf(reason, size, "exited with status %d",
		    WEXITSTATUS(status));
	else
		snprintf(reason, size, "did not run");
}

/* Runs one case in a process of its own with the card preloaded, in a
 * scratch directory of its own; true when it passed, and its line says
 * so. */
static bool run_case(const char *self, const char *card,
    const struct card_case &c, int number)
{
	const char *tmp = getenv("TMPDIR");
	char reason[768];
	int status;
	pid_t pid;

	snprintf(scratch, sizeof(scratch), "%s/vcard-test.XXXXXX",
	    tmp != NULL && *tmp != '\0' ? tmp : "/tmp");
	if (mkdtemp(scratch) == NULL) {
		tap_not_ok(number, c.name, "mkdtemp: %s", strerror(errno));
		return false;
	}
	fflush(stdout);
	pid = fork();
	if (pid == 0) {
		static char preload[preload_var_size], search[preload_var_size];
		/* Its "# " lines follow the case's verdict, which comes
		 * after it. */
		int notes = open(scratch_file("notes"),
		    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (notes < 0 || dup2(notes, STDOUT_FILENO) < 0)
			_exit(126);
		if (!preload_env(card, preload, sizeof(preload), search,
			sizeof(search)) ||
		    putenv(preload) != 0 || putenv(search) != 0) {
			printf("# cannot preload %s\n", card);
			_exit(127);
		}
		setenv("VCARD_LOG", scratch_file("log"), 1);
		setenv("VCARD_PLAYBACK", scratch_file("played"), 1);
		if (c.fault != NULL)
			setenv("VCARD_FAULT", c.fault, 1);
		exec_self(self, c.name);
	}
	status = -1;
	if (pid > 0)
		waitpid(pid, &status, 0);
	failure_reason(status, reason, sizeof(reason));
	/* Open, the notes outlast the removal of the directory. */
	FILE *notes = fopen(scratch_file("notes"), "re");
	bool held = false;
	if (nftw(scratch, remove_one, 16, FTW_DEPTH | FTW_PHYS) != 0)
		tap_not_ok(number, c.name,
		    "cannot remove its scratch directory");
	else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		tap_not_ok(number, c.name, "%s", reason);
	else {
		tap_ok(number, c.name);
		held = true;
	}
	if (notes != NULL) {
		char line[1024];

		while (fgets(line, sizeof(line), notes) != NULL)
			fputs(line, stdout);
		fclose(notes);
	}
	return held;
}

/* Each fault of the case has left its line: it fired, and a name the
 * card did not know would have stopped the process. */
static void check_fired(const char *list)
{
	char line[64], what[96];
	struct fault_word w;

	for (list = fault_words(list); next_fault_word(&list, &w);) {
		snprintf(line, sizeof(line), "fault %.*s", (int)w.name_len,
		    w.text);
		snprintf(what, sizeof(what), "logged(\"%s\")", line);
		check(logged(line), what, __LINE__);
	}
}

/* The reason of a failed case, for the line its parent prints. */
static void leave_reason(const char *text)
{
	int fd = open(scratch_file("reason"),
	    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

	if (fd < 0)
		return;
	if (write(fd, text, strlen(text)) < 0) {
		/* the exit status still fails the case */
	}
	close(fd);
}

/* Inside the preloaded process: the case's checks, in the scratch
 * directory (where the file cases make audio.raw). */
static int child(const char *name)
{
	char reason[sizeof(first_failure) + 64];

	for (const struct card_case &c : cases) {
		if (strcmp(c.name, name) != 0)
			continue;
		phase = c.name;
		if (chdir(scratch) != 0) {
			perror(scratch);
			return 1;
		}
		c.run();
		check_fired(c.fault);
		if (failed == 0 && passed > 0)
			return 0;
		if (failed == 0)
			snprintf(reason, sizeof(reason), "no check ran");
		else
			snprintf(reason, sizeof(reason),
			    "%s (%d of %d checks failed)", first_failure,
			    failed, failed + passed);
		leave_reason(reason);
		return 1;
	}
	printf("# no case %s\n", name);
	return 2;
}

/* The first frames of the capture pattern, as the programs' stream gets
 * it: stereo, 32-bit samples. */
static int print_pattern(const char *count)
{
	static unsigned char frames[4096 * request_channels * 4];
	char *end;
	unsigned long long n = strtoull(count, &end, 10);
	unsigned long long sample = 0;

	if (*count == '\0' || *end != '\0') {
		fprintf(stderr, "vcard_test: --pattern takes a frame count\n");
		return 2;
	}
	while (n > 0) {
		size_t chunk = n < 4096 ? (size_t)n : 4096;
		size_t bytes = chunk * request_channels * 4;

		capture_pattern(frames, sample, chunk * request_channels, 4);
		if (fwrite(frames, 1, bytes, stdout) != bytes)
			return 1;
		sample += chunk * request_channels;
		n -= chunk;
	}
	return fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
	int failures = 0, found = 0;

	if (argc == 4 && strcmp(argv[1], "--child") == 0) {
		snprintf(scratch, sizeof(scratch), "%s", argv[2]);
		return child(argv[3]);
	}
	if (argc == 2 && strcmp(argv[1], "--list") == 0) {
		for (const struct card_case &c : cases)
			printf("%s\n", c.name);
		return 0;
	}
	if (argc == 3 && strcmp(argv[1], "--pattern") == 0)
		return print_pattern(argv[2]);
	if (argc == 2 && strcmp(argv[1], "--faults") == 0)
		return print_faults();
	if (argc != 2 && argc != 3) {
		fprintf(stderr,
		    "usage: vcard_test <libvcard.so> [case]\n"
		    "       vcard_test --list\n"
		    "       vcard_test --faults\n"
		    "       vcard_test --pattern <frames>\n");
		return 2;
	}
	for (const struct card_case &c : cases)
		if (argc == 2 || strcmp(c.name, argv[2]) == 0)
			found++;
	if (found == 0) {
		fprintf(stderr, "vcard_test: no case %s\n", argv[2]);
		return 2;
	}
	tap_plan(found);
	found = 0;
	for (const struct card_case &c : cases) {
		if (argc == 3 && strcmp(c.name, argv[2]) != 0)
			continue;
		if (!run_case(argv[0], argv[1], c, ++found))
			failures++;
	}
	if (failures > 0)
		printf("# %d of %d cases failed\n", failures, found);
	return failures == 0 ? 0 : 1;
}
