/*
 * Drives the virtual card's ioctls directly, the way the kernel is asked:
 * parameter choice and refusal, the state machine, the sw_params checks,
 * blocking and non-blocking transfers, the played/dropped accounting and
 * the faults.  Usage: vcard_test <path of libvcard.so>.  It runs itself
 * again with the card preloaded, once plainly and once per fault.
 */
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int passed, failed;
static char scratch[PATH_MAX];
static const char *phase = "";

#define CHECK(cond) check((cond), #cond, __LINE__)

static void check(bool ok, const char *what, int line)
{
	if (ok) {
		passed++;
		return;
	}
	failed++;
	printf("FAIL [%s] line %d: %s\n", phase, line, what);
}

static const char capture_node[] = "/dev/snd/pcmC0D0c";
static const char playback_node[] = "/dev/snd/pcmC0D0p";

static struct snd_mask *mask(struct snd_pcm_hw_params *p, int n)
{
	return &p->masks[n - SNDRV_PCM_HW_PARAM_FIRST_MASK];
}

static struct snd_interval *interval(struct snd_pcm_hw_params *p, int n)
{
	return &p->intervals[n - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL];
}

static void params_any(struct snd_pcm_hw_params *p)
{
	memset(p, 0, sizeof(*p));
	for (int n = SNDRV_PCM_HW_PARAM_FIRST_MASK;
	    n <= SNDRV_PCM_HW_PARAM_LAST_MASK; n++)
		memset(mask(p, n), 0xff, sizeof(struct snd_mask));
	for (int n = SNDRV_PCM_HW_PARAM_FIRST_INTERVAL;
	    n <= SNDRV_PCM_HW_PARAM_LAST_INTERVAL; n++)
		interval(p, n)->max = UINT_MAX;
	p->rmask = ~0u;
	p->info = ~0u;
}

static void set_mask(struct snd_pcm_hw_params *p, int n, unsigned int bit)
{
	memset(mask(p, n), 0, sizeof(struct snd_mask));
	mask(p, n)->bits[bit / 32] = 1u << (bit % 32);
}

static void set_value(struct snd_pcm_hw_params *p, int n, unsigned int v)
{
	interval(p, n)->min = v;
	interval(p, n)->max = v;
	interval(p, n)->integer = 1;
}

static unsigned int value(struct snd_pcm_hw_params *p, int n)
{
	return interval(p, n)->min;
}

/* The project's stream: S32_LE stereo 48 kHz, 2 periods of 1024. */
static void params_stream(struct snd_pcm_hw_params *p, unsigned int format)
{
	params_any(p);
	set_mask(p, SNDRV_PCM_HW_PARAM_ACCESS, SNDRV_PCM_ACCESS_RW_INTERLEAVED);
	set_mask(p, SNDRV_PCM_HW_PARAM_FORMAT, format);
	set_mask(p, SNDRV_PCM_HW_PARAM_SUBFORMAT, SNDRV_PCM_SUBFORMAT_STD);
	set_value(p, SNDRV_PCM_HW_PARAM_CHANNELS, 2);
	set_value(p, SNDRV_PCM_HW_PARAM_RATE, 48000);
	set_value(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 1024);
	set_value(p, SNDRV_PCM_HW_PARAM_PERIODS, 2);
}

static void sw_stream(struct snd_pcm_sw_params *sw)
{
	memset(sw, 0, sizeof(*sw));
	sw->avail_min = 1024;
	sw->start_threshold = 1024;
	sw->stop_threshold = 2048;
	sw->silence_threshold = 2048;
	sw->period_step = 1;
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

/* Opened blocking (as a layer leaves it) and set up as the programs do. */
static int open_ready(const char *node, unsigned int format =
    SNDRV_PCM_FORMAT_S32_LE)
{
	struct snd_pcm_hw_params p;
	struct snd_pcm_sw_params sw;
	int fd = open(node, O_RDWR | O_CLOEXEC);

	if (fd < 0)
		return -1;
	params_stream(&p, format);
	sw_stream(&sw);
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
	int fd = open(path, O_RDONLY);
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
	char *log = read_text(getenv("VCARD_LOG"), NULL);

	snprintf(want, sizeof(want), "\n%s\n", line);
	return strncmp(log, want + 1, strlen(want + 1)) == 0 ||
	    strstr(log, want) != NULL;
}

static void clear_log(void)
{
	int fd = open(getenv("VCARD_LOG"), O_WRONLY | O_TRUNC);

	if (fd >= 0)
		close(fd);
}

/* ---- without faults ---- */

static void test_choice(void)
{
	struct snd_pcm_hw_params p;
	int fd = open(playback_node, O_RDWR);

	phase = "choice";
	CHECK(fd >= 0);
	params_stream(&p, SNDRV_PCM_FORMAT_S32_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS) == 32);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_FRAME_BITS) == 64);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE) == 2048);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_PERIOD_BYTES) == 8192);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_BUFFER_BYTES) == 16384);
	/* 1024 frames at 48 kHz are 21333.3 us: an open interval around */
	CHECK(interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_TIME)->min == 21333);
	CHECK(interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_TIME)->openmax == 1);
	CHECK(p.rate_num == 48000 && p.rate_den == 1 && p.msbits == 32);
	CHECK(p.rmask == 0 && p.info != ~0u);

	/* Left open, the kernel takes the first mask bits, the fewest
	 * channels, the lowest rate, the shortest period, the largest buffer. */
	params_any(&p);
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
	params_stream(&p, SNDRV_PCM_FORMAT_S16_LE);
	interval(&p, SNDRV_PCM_HW_PARAM_PERIODS)->max = UINT_MAX;
	set_value(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE, 4096);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_PERIODS) == 4);

	/* The capabilities, unchosen. */
	params_any(&p);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_REFINE, &p) == 0);
	CHECK(mask(&p, SNDRV_PCM_HW_PARAM_FORMAT)->bits[0] ==
	    (1u << SNDRV_PCM_FORMAT_S16_LE | 1u << SNDRV_PCM_FORMAT_S32_LE));
	CHECK(value(&p, SNDRV_PCM_HW_PARAM_RATE) == 8000 &&
	    interval(&p, SNDRV_PCM_HW_PARAM_RATE)->max == 48000);
	CHECK(interval(&p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE)->max == 8192);
	CHECK(interval(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE)->max == 65536);
	close(fd);
}

struct refusal {
	const char *name;
	int param;		/* the parameter changed from the stream's */
	unsigned int min, max;
};

static const struct refusal refusals[] = {
	{"3 channels", SNDRV_PCM_HW_PARAM_CHANNELS, 3, 3},
	{"96 kHz", SNDRV_PCM_HW_PARAM_RATE, 96000, 96000},
	{"period of 16", SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 16, 16},
	{"one period", SNDRV_PCM_HW_PARAM_PERIODS, 1, 1},
	{"buffer not 2 periods", SNDRV_PCM_HW_PARAM_BUFFER_SIZE, 3000, 3000},
	{"period bytes of mono", SNDRV_PCM_HW_PARAM_PERIOD_BYTES, 4096, 4096},
	{"empty interval", SNDRV_PCM_HW_PARAM_RATE, 48001, 48000},
	{"S24_LE", SNDRV_PCM_HW_PARAM_FORMAT, SNDRV_PCM_FORMAT_S24_LE, 0},
	{"non-interleaved", SNDRV_PCM_HW_PARAM_ACCESS,
	    SNDRV_PCM_ACCESS_RW_NONINTERLEAVED, 0},
};

static void test_refusals(void)
{
	int fd = open(capture_node, O_RDWR);

	phase = "refusals";
	CHECK(fd >= 0);
	for (const struct refusal &r : refusals) {
		struct snd_pcm_hw_params p;

		params_stream(&p, SNDRV_PCM_FORMAT_S32_LE);
		if (r.param <= SNDRV_PCM_HW_PARAM_LAST_MASK) {
			set_mask(&p, r.param, r.min);
		} else {
			interval(&p, r.param)->min = r.min;
			interval(&p, r.param)->max = r.max;
		}
		phase = r.name;
		CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == -EINVAL);
		/* refused, the stream is back in OPEN */
		CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EBADFD);
	}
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
	{"valid", 1024, 2048, 0, 0, 0},
	{"avail_min 0", 0, 0, 0, 0, -EINVAL},
	{"silence past buffer", 1024, 2049, 0, 0, -EINVAL},
	{"silence size past threshold", 1024, 100, 101, 0, -EINVAL},
	{"tstamp mode", 1024, 0, 0, SNDRV_PCM_TSTAMP_LAST + 1, -EINVAL},
};

static void test_state_machine(void)
{
	struct snd_pcm_hw_params p;
	struct snd_pcm_sw_params sw;
	int frames[8];
	int fd = open(capture_node, O_RDWR);

	phase = "state machine";
	CHECK(fd >= 0);
	sw_stream(&sw);
	CHECK(io(fd, SNDRV_PCM_IOCTL_SW_PARAMS, &sw) == -EBADFD);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1) == -EBADFD);
	params_stream(&p, SNDRV_PCM_FORMAT_S32_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1) == -EBADFD);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 0) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EBADFD);
	for (const struct sw_case &c : sw_cases) {
		phase = c.name;
		sw_stream(&sw);
		sw.avail_min = c.avail_min;
		sw.silence_threshold = c.silence_threshold;
		sw.silence_size = c.silence_size;
		sw.tstamp_mode = c.tstamp_mode;
		CHECK(io(fd, SNDRV_PCM_IOCTL_SW_PARAMS, &sw) == c.err);
		CHECK(c.err != 0 || sw.boundary >= 2048);
	}
	phase = "state machine";
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	/* below the start threshold a capture never starts: times out */
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 4) == -EIO);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EBUSY);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 4) == 4);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DROP) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 4) == -EBADFD);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HW_FREE) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == -EBADFD);

	int version = 0, tstamp = SNDRV_PCM_TSTAMP_TYPE_LAST + 1;
	struct snd_pcm_info info;
	CHECK(io(fd, SNDRV_PCM_IOCTL_PVERSION, &version) == 0);
	CHECK(version == SNDRV_PCM_VERSION);
	CHECK(io(fd, SNDRV_PCM_IOCTL_INFO, &info) == 0);
	CHECK(info.stream == SNDRV_PCM_STREAM_CAPTURE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_TTSTAMP, &tstamp) == -EINVAL);
	CHECK(io(fd, SNDRV_PCM_IOCTL_HWSYNC) == -ENOTTY);
	CHECK(io(fd, TCGETS, &info) == -ENOTTY);
	close(fd);
}

static void test_nodes(void)
{
	int fd;

	phase = "nodes";
	CHECK(open("/dev/snd/pcmC1D0c", O_RDWR) < 0 && errno == ENOENT);
	CHECK(logged("open /dev/snd/pcmC1D0c error=ENOENT"));
	fd = open(capture_node, O_RDWR | O_NONBLOCK);
	CHECK(fd >= 0);
	CHECK(logged("open /dev/snd/pcmC0D0c c nonblock=1"));
	/* one substream: a second opener is refused */
	CHECK(open(capture_node, O_RDWR | O_NONBLOCK) < 0 && errno == EBUSY);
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
	bool pattern = true;

	phase = "capture";
	CHECK(fd >= 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 48000) == 48000);
	for (int i = 0; i < 2 * 48000; i++)
		pattern &= frames[i] == i;
	CHECK(pattern);
	/* the pattern goes on across an xrun-style re-prepare */
	CHECK(io(fd, SNDRV_PCM_IOCTL_DROP) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1024) == 1024);
	CHECK(frames[0] == 2 * 48000);
	close(fd);
	CHECK(logged("readi asked=48000 result=48000"));
	CHECK(logged("close captured=49024"));

	fd = open_ready(capture_node, SNDRV_PCM_FORMAT_S16_LE);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, shorts, 4) == 4);
	CHECK(shorts[0] == 0 && shorts[7] == 7);
	close(fd);

	setenv("VCARD_CAPTURE_FRAMES", "1500", 1);
	fd = open_ready(capture_node);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1024) == 1024);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1024) == 476);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1024) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1024) == -EBADFD);
	close(fd);
	unsetenv("VCARD_CAPTURE_FRAMES");
	CHECK(logged("close captured=1500"));
}

/* The last buffer_size frames stay queued until a drain plays them. */
static void test_playback(void)
{
	static int frames[2 * 5000];
	char path[PATH_MAX + 8];
	size_t size;
	char *played;
	int fd;

	phase = "playback";
	for (int i = 0; i < 2 * 5000; i++)
		frames[i] = i * 7;
	snprintf(path, sizeof(path), "%s/played", scratch);
	setenv("VCARD_PLAYBACK", path, 1);

	fd = open_ready(playback_node);
	CHECK(io(fd, SNDRV_PCM_IOCTL_START) == -EPIPE);	/* nothing queued */
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_WRITEI_FRAMES, frames, 5000) == 5000);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	close(fd);
	played = read_text(path, &size);
	CHECK(size == sizeof(frames) && memcmp(played, frames, size) == 0);
	CHECK(logged("close played=5000 dropped=0"));

	fd = open_ready(playback_node);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_WRITEI_FRAMES, frames, 5000) == 5000);
	close(fd);
	read_text(path, &size);
	CHECK(size == 8 * (5000 - 2048));
	CHECK(logged("close played=2952 dropped=2048"));

	/* below the start threshold nothing plays until the drain */
	fd = open_ready(playback_node);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_WRITEI_FRAMES, frames, 100) == 100);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DROP) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == 0);	/* nothing queued */
	close(fd);
	CHECK(logged("close played=0 dropped=100"));
	unsetenv("VCARD_PLAYBACK");
}

/* A layer that left the descriptor non-blocking is caught. */
static void test_nonblocking(void)
{
	static int frames[2 * 4096];
	int fd = open_ready(capture_node);
	int flags = fcntl(fd, F_GETFL);

	phase = "non-blocking";
	CHECK(fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1024) == -EAGAIN);
	CHECK(logged("readi asked=1024 result=-EAGAIN"));
	CHECK(fcntl(fd, F_SETFL, flags) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_READI_FRAMES, frames, 1024) == 1024);
	close(fd);

	fd = open_ready(playback_node);
	CHECK(fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_WRITEI_FRAMES, frames, 4096) == -EAGAIN);
	CHECK(xfer(fd, SNDRV_PCM_IOCTL_WRITEI_FRAMES, frames, 2048) == 2048);
	CHECK(io(fd, SNDRV_PCM_IOCTL_DRAIN) == -EAGAIN);
	close(fd);
}

/* ---- faults, one process each ---- */

static void test_fault(const char *fault)
{
	static int frames[2 * 2048];
	int fd;

	phase = fault;
	if (strcmp(fault, "calloc") == 0) {
		errno = 0;
		CHECK(calloc(1, 16) == NULL && errno == ENOMEM);
		void *m = malloc(16);
		CHECK(m != NULL);
		free(m);
		return;
	}
	if (strcmp(fault, "malloc=12345") == 0) {
		void *m = malloc(12344);
		CHECK(malloc(12345) == NULL && errno == ENOMEM);
		CHECK(m != NULL);
		free(m);
		return;
	}
	if (strcmp(fault, "enoent") == 0 || strcmp(fault, "ebusy") == 0) {
		int err = fault[1] == 'n' ? ENOENT : EBUSY;

		CHECK(open(capture_node, O_RDWR | O_NONBLOCK) < 0 &&
		    errno == err);
		return;
	}
	if (strcmp(fault, "hw_params") == 0 ||
	    strcmp(fault, "sw_params") == 0) {
		CHECK(open_ready(capture_node) < 0);
		CHECK(logged(fault[0] == 'h' ? "hw_params error=EINVAL" :
		    "sw_params error=EINVAL"));
		return;
	}
	static const char *const nodes[] = {capture_node, playback_node};
	for (const char *node : nodes) {
		unsigned long rq = node == capture_node ?
		    SNDRV_PCM_IOCTL_READI_FRAMES : SNDRV_PCM_IOCTL_WRITEI_FRAMES;

		fd = open_ready(node);
		CHECK(fd >= 0);
		if (strcmp(fault, "eio") == 0) {
			CHECK(xfer(fd, rq, frames, 2048) == -EIO);
		} else if (strcmp(fault, "xrun") == 0) {
			CHECK(xfer(fd, rq, frames, 2048) == -EPIPE);
			CHECK(xfer(fd, rq, frames, 2048) == -EPIPE);
			CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
			CHECK(xfer(fd, rq, frames, 2048) == 2048);
		} else {
			CHECK(xfer(fd, rq, frames, 2048) == -EPIPE);
			CHECK(io(fd, SNDRV_PCM_IOCTL_PREPARE) == 0);
			CHECK(xfer(fd, rq, frames, 2048) == -EPIPE);
		}
		close(fd);
	}
	CHECK(logged(strcmp(fault, "eio") == 0 ?
	    "readi asked=2048 result=-EIO" : "readi asked=2048 result=-EPIPE"));
}

static const char *const faults[] = {
	"calloc", "malloc=12345", "enoent", "ebusy", "hw_params", "sw_params",
	"eio", "xrun", "xrun_always",
};

/* Under RAWTOOLS_EMULATOR (e.g. "qemu-arm-static -L <sysroot>") when this
 * is a build for another target: its words go first. */
static void exec_self(const char *self, const char *arg, const char *fault)
{
	const char *emulator = getenv("RAWTOOLS_EMULATOR");
	static char words[1024];
	char *argv[32];
	int n = 0;

	snprintf(words, sizeof(words), "%s", emulator ? emulator : "");
	for (char *w = strtok(words, " "); w != NULL && n < 26;
	    w = strtok(NULL, " "))
		argv[n++] = w;
	argv[n++] = const_cast<char *>(self);
	argv[n++] = const_cast<char *>("--child");
	argv[n++] = const_cast<char *>(arg);
	argv[n++] = scratch;
	argv[n++] = const_cast<char *>(fault);
	argv[n] = NULL;
	execvp(argv[0], argv);
	_exit(127);
}

/* Runs this program again with the card preloaded; its tally is added. */
static void run_child(const char *self, const char *card, const char *fault)
{
	char log[PATH_MAX + 8], arg[16];
	int fds[2], status;
	pid_t pid;

	snprintf(log, sizeof(log), "%s/log", scratch);
	if (pipe(fds) < 0 || (pid = fork()) < 0) {
		failed++;
		return;
	}
	if (pid == 0) {
		close(fds[0]);
		snprintf(arg, sizeof(arg), "%d", fds[1]);
		setenv("LD_PRELOAD", card, 1);
		setenv("VCARD_LOG", log, 1);
		if (fault != NULL)
			setenv("VCARD_FAULT", fault, 1);
		exec_self(self, arg, fault);
	}
	close(fds[1]);
	int tally[2] = {0, 0};
	if (read(fds[0], tally, sizeof(tally)) != sizeof(tally))
		tally[1] = 1;
	close(fds[0]);
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		printf("FAIL [%s] child exited with status %d\n",
		    fault ? fault : "plain", status);
		tally[1]++;
	}
	passed += tally[0];
	failed += tally[1];
}

static int child(int out, const char *fault)
{
	clear_log();
	if (fault == NULL) {
		test_nodes();
		test_choice();
		test_refusals();
		test_state_machine();
		test_capture();
		test_playback();
		test_nonblocking();
	} else {
		test_fault(fault);
	}
	int tally[2] = {passed, failed};
	return write(out, tally, sizeof(tally)) == sizeof(tally) ? 0 : 1;
}

int main(int argc, char **argv)
{
	if (argc >= 4 && strcmp(argv[1], "--child") == 0) {
		snprintf(scratch, sizeof(scratch), "%s", argv[3]);
		return child(atoi(argv[2]), argc > 4 ? argv[4] : NULL);
	}
	if (argc != 2) {
		fprintf(stderr, "usage: vcard_test <libvcard.so>\n");
		return 2;
	}
	const char *tmp = getenv("TMPDIR");
	snprintf(scratch, sizeof(scratch), "%s/vcard-test.XXXXXX",
	    tmp != NULL && *tmp != '\0' ? tmp : "/tmp");
	if (mkdtemp(scratch) == NULL) {
		perror("mkdtemp");
		return 2;
	}
	run_child(argv[0], argv[1], NULL);
	for (const char *fault : faults)
		run_child(argv[0], argv[1], fault);

	char cmd[PATH_MAX + 16];
	snprintf(cmd, sizeof(cmd), "rm -rf '%s'", scratch);
	if (system(cmd) != 0)
		failed++;
	printf("%d passed, %d failed\n", passed, failed);
	return failed == 0 ? 0 : 1;
}
