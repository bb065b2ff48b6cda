// SPDX-License-Identifier: MIT
/*
 * PCM streams on the kernel's ALSA interface: a device node, one hardware
 * and one software parameter set, and blocking interleaved transfers.
 */
#include <tinyalsa/pcm.h>

#include "hw_params.h"

#include <sound/asound.h>
#include <sys/ioctl.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct pcm {
	int fd;
	int capture; /* opened with PCM_IN */
	struct pcm_config config; /* as the device set the stream up */
	unsigned int frame_bytes;
	/* playback: frames into the ring's last period, counted from the
	 * last prepare, which sets the kernel's pointers back to 0 */
	unsigned int partial;
	char error[128];
};

/* Records "<what>: <system error text>" and gives the negative errno. */
static int fail(struct pcm *pcm, int err, const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(pcm->error, sizeof(pcm->error), fmt, ap);
	va_end(ap);
	if (n >= 0 && (size_t)n < sizeof(pcm->error))
		snprintf(pcm->error + n, sizeof(pcm->error) - n, ": %s",
		    strerror(err));
	return -err;
}

static int format_to_kernel(enum pcm_format format)
{
	switch (format) {
	case PCM_FORMAT_S16_LE:
		return SNDRV_PCM_FORMAT_S16_LE;
	case PCM_FORMAT_S32_LE:
		return SNDRV_PCM_FORMAT_S32_LE;
	}
	return -1;
}

/*
 * Each parameter is pinned to one value, so the kernel either takes exactly
 * the configuration or refuses it; it never picks something near.
 */
static int set_hw_params(struct pcm *pcm, struct pcm_config *config,
    unsigned int *buffer_size)
{
	struct snd_pcm_hw_params p;
	int format = format_to_kernel(config->format);

	if (format < 0)
		return fail(pcm, EINVAL, "unsupported sample format %d",
		    (int)config->format);
	hw_params_any(&p);
	hw_params_set_mask(&p, SNDRV_PCM_HW_PARAM_ACCESS,
	    SNDRV_PCM_ACCESS_RW_INTERLEAVED);
	hw_params_set_mask(&p, SNDRV_PCM_HW_PARAM_FORMAT, format);
	hw_params_set_mask(&p, SNDRV_PCM_HW_PARAM_SUBFORMAT,
	    SNDRV_PCM_SUBFORMAT_STD);
	hw_params_set_value(&p, SNDRV_PCM_HW_PARAM_CHANNELS, config->channels);
	hw_params_set_value(&p, SNDRV_PCM_HW_PARAM_RATE, config->rate);
	hw_params_set_value(&p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE,
	    config->period_size);
	hw_params_set_value(&p, SNDRV_PCM_HW_PARAM_PERIODS,
	    config->period_count);
	if (ioctl(pcm->fd, SNDRV_PCM_IOCTL_HW_PARAMS, &p) < 0)
		return fail(pcm, errno, "cannot set hardware parameters");

	config->rate = hw_params_value(&p, SNDRV_PCM_HW_PARAM_RATE);
	config->period_size = hw_params_value(&p,
	    SNDRV_PCM_HW_PARAM_PERIOD_SIZE);
	config->period_count = hw_params_value(&p, SNDRV_PCM_HW_PARAM_PERIODS);
	pcm->frame_bytes = hw_params_value(&p, SNDRV_PCM_HW_PARAM_FRAME_BITS) /
	    8;
	*buffer_size = hw_params_value(&p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE);
	if (pcm->frame_bytes == 0)
		return fail(pcm, EINVAL, "device reported no frame size");
	return 0;
}

static int set_sw_params(struct pcm *pcm, struct pcm_config *config,
    unsigned int buffer_size)
{
	struct snd_pcm_sw_params p;

	memset(&p, 0, sizeof(p));
	p.tstamp_mode = SNDRV_PCM_TSTAMP_NONE;
	p.period_step = 1;
	p.avail_min = config->avail_min;
	if (p.avail_min == 0)
		p.avail_min = config->period_size;
	p.start_threshold = config->start_threshold;
	if (p.start_threshold == 0)
		p.start_threshold = buffer_size;
	p.stop_threshold = config->stop_threshold;
	if (p.stop_threshold == 0)
		p.stop_threshold = buffer_size;
	p.silence_threshold = config->silence_threshold;
	p.silence_size = config->silence_size;
	if (ioctl(pcm->fd, SNDRV_PCM_IOCTL_SW_PARAMS, &p) < 0)
		return fail(pcm, errno, "cannot set software parameters");
	config->avail_min = p.avail_min;
	config->start_threshold = p.start_threshold;
	config->stop_threshold = p.stop_threshold;
	return 0;
}

/*
 * Opening non-blocking makes a busy device fail at once instead of waiting
 * for its release; the transfers themselves are meant to block.
 */
static int open_node(struct pcm *pcm, const char *path)
{
	int flags;

	pcm->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (pcm->fd < 0)
		return fail(pcm, errno, "cannot open device '%s'", path);
	flags = fcntl(pcm->fd, F_GETFL);
	if (flags < 0 || fcntl(pcm->fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
		return fail(pcm, errno, "cannot make '%s' blocking", path);
	return 0;
}

static int prepare(struct pcm *pcm)
{
	if (ioctl(pcm->fd, SNDRV_PCM_IOCTL_PREPARE) < 0)
		return fail(pcm, errno, "cannot prepare stream");
	pcm->partial = 0;
	return 0;
}

/*
 * Sets a stream up again after an xrun, or after a suspend the card would
 * not resume from; what the device buffer held is lost.  The kernel starts
 * a capture by itself only for a read of at least start_threshold frames;
 * what is left of the request may be less, and that read would wait for a
 * start that never comes.
 */
static int recover(struct pcm *pcm)
{
	int err = prepare(pcm);

	if (err < 0 || !pcm->capture)
		return err;
	if (ioctl(pcm->fd, SNDRV_PCM_IOCTL_START) < 0)
		return fail(pcm, errno, "cannot restart stream");
	return 0;
}

/*
 * Asks a stream that a system suspend left SUSPENDED to carry on; 0 or the
 * negative errno.  A card still waking answers EAGAIN: it is asked again,
 * but for a second at most, so that one that never wakes ends in an error
 * instead of a program that hangs.
 */
enum {
	resume_tries = 100,
	resume_pause_ms = 10
};

static int resume_ioctl(struct pcm *pcm)
{
	const struct timespec pause = { 0, resume_pause_ms * 1000L * 1000 };
	int tries, err = EAGAIN;

	for (tries = 0; tries < resume_tries && err == EAGAIN; tries++) {
		if (ioctl(pcm->fd, SNDRV_PCM_IOCTL_RESUME) == 0)
			return 0;
		err = errno;
		if (err == EAGAIN)
			nanosleep(&pause, NULL);
	}
	return -err;
}

/*
 * A card that cannot resume (ENOSYS: it lacks SNDRV_PCM_INFO_RESUME) or
 * refuses otherwise is set up again as after an xrun; what it held is lost.
 */
static int resume(struct pcm *pcm)
{
	if (resume_ioctl(pcm) == 0)
		return 0;
	return recover(pcm);
}

struct pcm *pcm_open(unsigned int card, unsigned int device, unsigned int flags,
    const struct pcm_config *config)
{
	struct pcm *pcm;
	struct pcm_config set;
	char path[64];
	unsigned int buffer_size = 0;

	pcm = static_cast<struct pcm *>(calloc(1, sizeof(*pcm)));
	if (pcm == NULL)
		return NULL;
	pcm->fd = -1;
	pcm->capture = (flags & PCM_IN) != 0;
	if (config == NULL) {
		fail(pcm, EINVAL, "no stream configuration");
		return pcm;
	}
	set = *config;
	snprintf(path, sizeof(path), "/dev/snd/pcmC%uD%u%c", card, device,
	    pcm->capture ? 'c' : 'p');
	if (open_node(pcm, path) < 0 ||
	    set_hw_params(pcm, &set, &buffer_size) < 0 ||
	    set_sw_params(pcm, &set, buffer_size) < 0 || prepare(pcm) < 0) {
		if (pcm->fd >= 0)
			close(pcm->fd);
		pcm->fd = -1;
		return pcm;
	}
	pcm->config = set;
	return pcm;
}

int pcm_close(struct pcm *pcm)
{
	if (pcm == NULL)
		return 0;
	if (pcm->fd >= 0)
		close(pcm->fd);
	free(pcm);
	return 0;
}

int pcm_is_ready(const struct pcm *pcm)
{
	return pcm != NULL && pcm->fd >= 0;
}

const char *pcm_get_error(const struct pcm *pcm)
{
	return pcm != NULL ? pcm->error : "no PCM handle";
}

const struct pcm_config *pcm_get_config(const struct pcm *pcm)
{
	return pcm != NULL ? &pcm->config : NULL;
}

/* A recovery since the last frame moved, of each kind. */
struct guard {
	int xrun, suspend;
};

/*
 * Recovers a stream whose transfer failed with err: an xrun re-prepares it
 * and restarts a capture, a suspend resumes it.  0 once it can go on, else
 * the negative errno.  A second xrun or suspend without progress in
 * between is given up, so a broken device cannot keep us looping.
 */
static int recovered(struct pcm *pcm, int err, struct guard *g,
    const char *what)
{
	if (err == EPIPE && !g->xrun) {
		g->xrun = 1;
		return recover(pcm);
	}
	if (err == ESTRPIPE && !g->suspend) {
		g->suspend = 1;
		return resume(pcm);
	}
	return fail(pcm, err, "%s", what);
}

/*
 * One transfer ioctl: the frames it moved, 0 when a stopped stream moves
 * nothing more, or the negative errno.  A playback's frames move the
 * ring's position on as they move the kernel's appl_ptr.
 */
static int transfer_once(struct pcm *pcm, unsigned long request, char *data,
    unsigned int frames, struct guard *g)
{
	unsigned int period = pcm->config.period_size;
	struct snd_xferi x;

	memset(&x, 0, sizeof(x));
	x.buf = data;
	x.frames = frames;
	if (ioctl(pcm->fd, request, &x) < 0)
		return -errno;
	if (x.result <= 0)
		return 0;
	if (!pcm->capture && period > 0) {
		unsigned int into = (unsigned int)(x.result % period);

		pcm->partial = (pcm->partial + into) % period;
	}
	g->xrun = g->suspend = 0;
	return (int)x.result;
}

/* Moves the whole count unless an error stops it, recovering on the way. */
static int transfer(struct pcm *pcm, unsigned long request, char *data,
    unsigned int frames, const char *what)
{
	struct guard g = { 0, 0 };
	unsigned int moved = 0;

	if (pcm == NULL)
		return -EBADFD;
	if (!pcm_is_ready(pcm))
		return fail(pcm, EBADFD, "%s", what);
	if (frames > INT_MAX)
		return fail(pcm, EINVAL, "%s", what);
	while (moved < frames) {
		int n = transfer_once(pcm, request,
		    data + (size_t)moved * pcm->frame_bytes, frames - moved,
		    &g);

		if (n < 0) {
			n = recovered(pcm, -n, &g, what);
			if (n < 0)
				return n;
			continue;
		}
		/* A stopped stream moves nothing more. */
		if (n == 0)
			break;
		moved += n;
	}
	return (int)moved;
}

int pcm_readi(struct pcm *pcm, void *data, unsigned int frame_count)
{
	return transfer(pcm, SNDRV_PCM_IOCTL_READI_FRAMES,
	    static_cast<char *>(data), frame_count, "cannot read stream data");
}

int pcm_writei(struct pcm *pcm, const void *data, unsigned int frame_count)
{
	/* The kernel only reads from the buffer of a write. */
	return transfer(pcm, SNDRV_PCM_IOCTL_WRITEI_FRAMES,
	    static_cast<char *>(const_cast<void *>(data)), frame_count,
	    "cannot write stream data");
}

/*
 * Completes the ring's last period with silence: a device that plays
 * whole periods only (virtio-snd hands it a period once all of it is
 * written) never plays a partial one, and its drain would wait for the
 * tail in vain; elsewhere what plays after the last frame is then silence,
 * not stale frames of the ring.  The period is the ring's as it stands
 * since the last prepare: one in a recovery empties the ring, and nothing
 * of it is left to complete.  0, or the negative errno.
 */
static int complete_period(struct pcm *pcm)
{
	const char silence[8192] = { 0 };
	unsigned int chunk = sizeof(silence) / pcm->frame_bytes;
	struct guard g = { 0, 0 };

	while (pcm->partial != 0 && chunk > 0) {
		unsigned int pad = pcm->config.period_size - pcm->partial;
		int n = transfer_once(pcm, SNDRV_PCM_IOCTL_WRITEI_FRAMES,
		    const_cast<char *>(silence), pad < chunk ? pad : chunk, &g);

		if (n < 0) {
			n = recovered(pcm, -n, &g, "cannot write stream data");
			if (n < 0)
				return n;
			continue;
		}
		/* A device that takes nothing more never plays the period. */
		if (n == 0)
			return fail(pcm, EIO, "cannot write stream data");
	}
	return 0;
}

/* What one DRAIN came to. */
enum drain_end {
	drain_done, /* every frame has played */
	drain_suspended, /* a suspend broke it off: resume and drain again */
	drain_failed, /* an error that stands */
};

/*
 * One DRAIN, and in *err the errno of any end but drain_done.  A drain
 * that a suspend breaks off answers ESTRPIPE; one restarted after the
 * freeze of a system suspend finds the stream SUSPENDED and answers
 * EBADFD.  The kernel's drain also answers 0 when the stream stops on the
 * way: suspended by its driver, or stopped for an xrun (snd_pcm_stop_xrun,
 * or a pointer callback that answers SNDRV_PCM_POS_XRUN, as USB audio and
 * ASoC drivers do).  Only the state it leaves tells that the tail has not
 * played: a drain that completes leaves SETUP, one suspended SUSPENDED
 * (ESTRPIPE).  XRUN is EPIPE, and any other state EBADFD: the drain's wait
 * ends once nothing is DRAINING, so a PREPARED or RUNNING stream there
 * has not played its tail either.  A state that cannot be read is
 * STATUS's errno.
 */
static enum drain_end drain_once(struct pcm *pcm, int *err)
{
	struct snd_pcm_status status;

	if (ioctl(pcm->fd, SNDRV_PCM_IOCTL_DRAIN) < 0) {
		*err = errno;
		return *err == ESTRPIPE || *err == EBADFD ? drain_suspended :
							    drain_failed;
	}
	memset(&status, 0, sizeof(status));
	if (ioctl(pcm->fd, SNDRV_PCM_IOCTL_STATUS, &status) < 0) {
		*err = errno;
		return drain_failed;
	}
	switch (status.state) {
	case SNDRV_PCM_STATE_SETUP:
		*err = 0;
		return drain_done;
	case SNDRV_PCM_STATE_SUSPENDED:
		*err = ESTRPIPE;
		return drain_suspended;
	case SNDRV_PCM_STATE_XRUN:
		*err = EPIPE;
		return drain_failed;
	default:
		*err = EBADFD;
		return drain_failed;
	}
}

/*
 * A suspended drain is resumed once and drained again.  A RESUME of a
 * stream that is not suspended answers EBADFD, and then the drain's own
 * error stands.
 */
int pcm_drain(struct pcm *pcm)
{
	enum drain_end end;
	int resumed = 0, err, res;

	if (pcm == NULL)
		return -EBADFD;
	if (!pcm_is_ready(pcm))
		return fail(pcm, EBADFD, "cannot drain stream");
	err = complete_period(pcm);
	if (err < 0)
		return err;
	while ((end = drain_once(pcm, &err)) != drain_done) {
		if (end == drain_failed || resumed)
			return fail(pcm, err, "cannot drain stream");
		resumed = 1;
		res = resume_ioctl(pcm);
		if (res == -EBADFD)
			return fail(pcm, err, "cannot drain stream");
		if (res < 0 && (res = recover(pcm)) < 0)
			return res;
	}
	return 0;
}

unsigned int pcm_frames_to_bytes(const struct pcm *pcm, unsigned int frames)
{
	return pcm != NULL ? frames * pcm->frame_bytes : 0;
}

unsigned int pcm_bytes_to_frames(const struct pcm *pcm, unsigned int bytes)
{
	return pcm != NULL && pcm->frame_bytes ? bytes / pcm->frame_bytes : 0;
}

unsigned int pcm_get_rate(const struct pcm *pcm)
{
	return pcm != NULL ? pcm->config.rate : 0;
}
