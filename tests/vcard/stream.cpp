// SPDX-License-Identifier: MIT
/*
 * A stream as the kernel's ALSA core runs it (sound/core/pcm_native.c and
 * pcm_lib.c): the state machine, the parameters, the transfers and the
 * faults that act on them, with instant hardware behind.
 */
#include "vcard.h"

#include "tables.h"

#include <sys/mman.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

static bool fd_nonblocking(int fd)
{
	int flags = fcntl(fd, F_GETFL);

	return flags >= 0 && (flags & O_NONBLOCK);
}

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

static void set_running(struct stream *s)
{
	s->state = SNDRV_PCM_STATE_RUNNING;
	log_line("start");
}

/* The capture source goes on without the stream: n frames are lost. */
static void skip_source(struct stream *s, unsigned long long n)
{
	if (s->limited && n > s->limit - s->pos)
		n = s->limit - s->pos;
	if (s->file_fd >= 0)
		lseek(s->file_fd, (off_t)(n * s->frame_bytes), SEEK_CUR);
	s->pos += n;
}

/*
 * A system suspend, as snd_pcm_suspend leaves a stream: SUSPENDED, with
 * the state it had kept for a RESUME.  A playback keeps its queue.  A
 * capture's source goes on while the machine sleeps, which the card takes
 * to last a second: those frames are lost, resumed or prepared again alike
 * (the card delivers at once, so its buffer holds none).
 */
static void suspend(struct stream *s)
{
	if (s->capture)
		skip_source(s, s->rate);
	s->suspended_state = s->state;
	s->state = SNDRV_PCM_STATE_SUSPENDED;
	s->wakes = 0;
	log_line("suspend");
}

/* The oldest n queued frames reach the speaker (and VCARD_PLAYBACK). */
static void play_out(struct stream *s, snd_pcm_uframes_t n)
{
	size_t bytes = (size_t)n * s->frame_bytes;
	size_t done = 0;

	while (s->file_fd >= 0 && done < bytes) {
		ssize_t w = write(s->file_fd, s->buf + done, bytes - done);

		if (w <= 0)
			break;
		done += w;
	}
	memmove(s->buf, s->buf + bytes,
	    (size_t)(s->queued - n) * s->frame_bytes);
	s->queued -= n;
	s->moved += n;
}

void stream_release(struct stream *s)
{
	if (s->capture) {
		log_line("close captured=%llu", s->moved);
	} else {
		drop_queued(s);
		log_line("close played=%llu dropped=%llu", s->moved,
		    s->dropped);
	}
	if (s->file_fd >= 0)
		real_close(s->file_fd);
	free_buffer(s);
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

static int setup(struct stream *s, const struct hw_choice *c)
{
	size_t bytes = (size_t)c->buffer_size * c->sample_bits / 8 *
	    c->channels;

	free_buffer(s);
	if (!s->capture) {
		void *buf = mmap(NULL, bytes, PROT_READ | PROT_WRITE,
		    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

		if (buf == MAP_FAILED)
			return -ENOMEM;
		s->buf = static_cast<char *>(buf);
		s->buf_bytes = bytes;
	}
	s->channels = c->channels;
	s->rate = c->rate;
	s->buffer_size = c->buffer_size;
	s->period_size = c->period_size;
	s->sample_bytes = c->sample_bits / 8;
	s->frame_bytes = s->sample_bytes * c->channels;

	/* the kernel's default software parameters */
	s->start_threshold = 1;
	s->stop_threshold = s->buffer_size;
	s->boundary = s->buffer_size;
	while (s->boundary * 2 <= LONG_MAX - s->buffer_size)
		s->boundary *= 2;
	s->state = SNDRV_PCM_STATE_SETUP;
	return 0;
}

static int hw_params(struct stream *s, struct snd_pcm_hw_params *p)
{
	struct hw_choice c;
	int err;

	switch (s->state) {
	case SNDRV_PCM_STATE_OPEN:
	case SNDRV_PCM_STATE_SETUP:
	case SNDRV_PCM_STATE_PREPARED:
		break;
	default:
		return -EBADFD;
	}
	drop_queued(s);
	if (faults_read()->hw_params.on)
		fault_fired("hw_params");
	if (faults_read()->hw_params.on || !params_choose(&vcard_hw, p, &c)) {
		free_buffer(s);
		s->state = SNDRV_PCM_STATE_OPEN;
		return -EINVAL;
	}
	err = setup(s, &c);
	if (err < 0) {
		s->state = SNDRV_PCM_STATE_OPEN;
		return err;
	}
	/* a card that cannot resume says so, as the kernel's runtime->info */
	if (faults_read()->resume_enosys.on)
		p->info &= ~SNDRV_PCM_INFO_RESUME;
	if (faults_read()->whole_periods.on)
		fault_fired("whole_periods");
	log_line("hw_params access=%s format=%s channels=%u rate=%u "
		 "period_size=%u periods=%u buffer_size=%u",
	    access_name(c.access), format_name(c.format), c.channels, c.rate,
	    c.period_size, c.periods, c.buffer_size);
	return 0;
}

/* The checks of the kernel's snd_pcm_sw_params, in its order. */
static int sw_params(struct stream *s, struct snd_pcm_sw_params *p)
{
	if (s->state == SNDRV_PCM_STATE_OPEN)
		return -EBADFD;
	if (faults_read()->sw_params.on) {
		fault_fired("sw_params");
		return -EINVAL;
	}
	if (p->tstamp_mode < 0 || p->tstamp_mode > SNDRV_PCM_TSTAMP_LAST)
		return -EINVAL;
	if (p->proto >= SNDRV_PROTOCOL_VERSION(2, 0, 12) &&
	    p->tstamp_type > SNDRV_PCM_TSTAMP_TYPE_LAST)
		return -EINVAL;
	if (p->avail_min == 0)
		return -EINVAL;
	if (p->silence_size >= s->boundary) {
		if (p->silence_threshold != 0)
			return -EINVAL;
	} else {
		if (p->silence_size > p->silence_threshold)
			return -EINVAL;
		if (p->silence_threshold > s->buffer_size)
			return -EINVAL;
	}
	s->start_threshold = p->start_threshold;
	s->stop_threshold = p->stop_threshold;
	p->boundary = s->boundary;
	log_line("sw_params start_threshold=%lu stop_threshold=%lu "
		 "silence_threshold=%lu silence_size=%lu avail_min=%lu",
	    (unsigned long)p->start_threshold, (unsigned long)p->stop_threshold,
	    (unsigned long)p->silence_threshold, (unsigned long)p->silence_size,
	    (unsigned long)p->avail_min);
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
	/* the kernel stops a suspended stream before it prepares it */
	if (s->state == SNDRV_PCM_STATE_SUSPENDED)
		s->state = SNDRV_PCM_STATE_SETUP;
	/* the driver's own prepare fails: the state stays as it was */
	s->prepares++;
	if (faults_read()->prepare.on &&
	    (faults_read()->prepare.n == 0 ||
		faults_read()->prepare.n == s->prepares)) {
		fault_fired("prepare");
		return -EIO;
	}
	drop_queued(s);
	s->state = SNDRV_PCM_STATE_PREPARED;
	return 0;
}

static int start(struct stream *s)
{
	if (s->state != SNDRV_PCM_STATE_PREPARED)
		return -EBADFD;
	if (faults_read()->start.on) {
		fault_fired("start");
		return -EIO;
	}
	if (!s->capture && s->queued == 0)
		return -EPIPE;
	set_running(s);
	return 0;
}

/*
 * The machine sleeps while the drain plays out: the drain, restarted after
 * the freeze, finds the stream suspended (EBADFD); one whose wait the
 * suspend itself ends, without a freeze, says so (ESTRPIPE); and one whose
 * stream a driver suspended on its own finds none left draining and ends
 * as if all had played (0).
 */
static int suspend_in_drain(struct stream *s, const struct faults *f)
{
	unsigned long long n = f->drain_suspend.on ? f->drain_suspend.n :
	    f->drain_estrpipe.on                   ? f->drain_estrpipe.n :
						     f->drain_suspend_quiet.n;

	s->drain_suspended = true;
	play_out(s, n < s->queued ? (snd_pcm_uframes_t)n : s->queued);
	fault_fired(f->drain_suspend.on ? "drain_suspend" :
		f->drain_estrpipe.on    ? "drain_estrpipe" :
					  "drain_suspend_quiet");
	suspend(s);
	return f->drain_suspend.on ? -EBADFD :
	    f->drain_estrpipe.on   ? -ESTRPIPE :
				     0;
}

/*
 * The driver stops the stream for an xrun while it drains, as USB audio
 * and ASoC drivers do (snd_pcm_stop_xrun, or a pointer callback that
 * answers SNDRV_PCM_POS_XRUN): the kernel's drain finds no stream left
 * draining and answers 0, with the rest unplayed in the ring until a
 * PREPARE or the close drops it.
 */
static int xrun_in_drain(struct stream *s, const struct faults *f)
{
	unsigned long long n = f->drain_xrun.n;

	s->drain_stopped = true;
	play_out(s, n < s->queued ? (snd_pcm_uframes_t)n : s->queued);
	fault_fired("drain_xrun");
	s->state = SNDRV_PCM_STATE_XRUN;
	log_line("xrun");
	return 0;
}

/*
 * A driver that leaves the stream in a state the kernel's drain does not
 * look at: its wait ends once no stream of the group is DRAINING, so a
 * broken driver, or a PREPARE or START from another thread while it
 * sleeps, has it answer 0 with the stream PREPARED or RUNNING and the
 * queue unplayed.  Any state number is taken as it is, as STATUS reports
 * it.
 */
static int state_in_drain(struct stream *s, const struct faults *f)
{
	s->drain_left = true;
	fault_fired("drain_state");
	s->state = (snd_pcm_state_t)f->drain_state.n;
	return 0;
}

/*
 * A device that takes whole periods only (virtio-snd hands it a period
 * once all of it is written) never plays a partial one: the kernel's
 * drain waits for it until its timeout, stops the stream and fails.
 */
static int drain_whole_periods(struct stream *s)
{
	snd_pcm_uframes_t whole = s->queued / s->period_size * s->period_size;

	play_out(s, whole);
	s->state = SNDRV_PCM_STATE_SETUP;
	if (s->queued == 0)
		return 0;
	log_line("timeout drain partial period: queued=%lu",
	    (unsigned long)s->queued);
	drop_queued(s);
	return -EIO;
}

/*
 * Playback plays out what is queued and stops; capture just stops, having
 * nothing buffered.  Non-blocking, the kernel only starts the drain.
 */
static int drain(struct stream *s)
{
	const struct faults *f = faults_read();

	if (s->state == SNDRV_PCM_STATE_OPEN ||
	    s->state == SNDRV_PCM_STATE_SUSPENDED)
		return -EBADFD;
	if (s->capture) {
		if (s->state == SNDRV_PCM_STATE_RUNNING)
			s->state = SNDRV_PCM_STATE_SETUP;
	} else if (s->state == SNDRV_PCM_STATE_PREPARED) {
		if (s->queued == 0) {
			s->state = SNDRV_PCM_STATE_SETUP;
		} else {
			set_running(s);
			s->state = SNDRV_PCM_STATE_DRAINING;
		}
	} else if (s->state == SNDRV_PCM_STATE_RUNNING) {
		s->state = SNDRV_PCM_STATE_DRAINING;
	} else if (s->state == SNDRV_PCM_STATE_XRUN) {
		drop_queued(s);
		s->state = SNDRV_PCM_STATE_SETUP;
	}
	if (fd_nonblocking(s->fd))
		return -EAGAIN;
	if ((f->drain_suspend.on || f->drain_estrpipe.on ||
		f->drain_suspend_quiet.on) &&
	    !s->drain_suspended && s->state == SNDRV_PCM_STATE_DRAINING)
		return suspend_in_drain(s, f);
	if (f->drain_xrun.on && !s->drain_stopped &&
	    s->state == SNDRV_PCM_STATE_DRAINING)
		return xrun_in_drain(s, f);
	if (f->drain_state.on && !s->drain_left &&
	    s->state == SNDRV_PCM_STATE_DRAINING)
		return state_in_drain(s, f);
	/* The device fails while playing out: what was queued is lost. */
	if (f->drain.on && s->state == SNDRV_PCM_STATE_DRAINING) {
		fault_fired("drain");
		drop_queued(s);
		s->state = SNDRV_PCM_STATE_SETUP;
		return -EIO;
	}
	if (s->state == SNDRV_PCM_STATE_DRAINING && f->whole_periods.on)
		return drain_whole_periods(s);
	if (s->state == SNDRV_PCM_STATE_DRAINING) {
		play_out(s, s->queued);
		s->state = SNDRV_PCM_STATE_SETUP;
	}
	return 0;
}

/* Up to n frames from the source; fewer means it has run out. */
static snd_pcm_uframes_t capture_frames(struct stream *s, char *dst,
    snd_pcm_uframes_t n)
{
	size_t bytes, got = 0;
	snd_pcm_uframes_t frames;

	if (s->limited && n > s->limit - s->pos)
		n = (snd_pcm_uframes_t)(s->limit - s->pos);
	bytes = (size_t)n * s->frame_bytes;
	if (s->file_fd >= 0) {
		while (got < bytes) {
			ssize_t r = read(s->file_fd, dst + got, bytes - got);

			if (r <= 0)
				break;
			got += r;
		}
		frames = got / s->frame_bytes;
	} else if (s->source_missing) {
		frames = 0;
	} else {
		capture_pattern(reinterpret_cast<unsigned char *>(dst),
		    s->pos * s->channels, (size_t)n * s->channels,
		    s->sample_bytes);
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

	if (s->state == SNDRV_PCM_STATE_PREPARED && asked >= s->start_threshold)
		set_running(s);
	/* a stopped source: like a draining capture with nothing left */
	if (s->state == SNDRV_PCM_STATE_RUNNING && s->exhausted) {
		s->state = SNDRV_PCM_STATE_SETUP;
		return 0;
	}
	if (nonblock)
		return -EAGAIN;
	/* Never started: the kernel waits for data that never comes and
	 * times out; we fail at once. */
	if (s->state != SNDRV_PCM_STATE_RUNNING) {
		log_line("timeout capture not started: asked=%lu "
			 "start_threshold=%lu",
		    (unsigned long)asked, (unsigned long)s->start_threshold);
		return -EIO;
	}
	got = capture_frames(s, dst, size);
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
			/* a full buffer holds whole periods */
			if (faults_read()->whole_periods.on)
				play_out(s, s->period_size);
			else
				play_out(s,
				    size < s->queued ? size : s->queued);
			continue;
		}
		n = size < avail ? size : avail;
		dst = s->buf + (size_t)s->queued * s->frame_bytes;
		if (src != NULL) {
			memcpy(dst, src, (size_t)n * s->frame_bytes);
			src += (size_t)n * s->frame_bytes;
		} else {
			memset(dst, 0, (size_t)n * s->frame_bytes);
		}
		s->queued += n;
		size -= n;
		xfer += n;
		if (s->state == SNDRV_PCM_STATE_PREPARED &&
		    s->queued >= s->start_threshold)
			set_running(s);
	}
	return (long)xfer;
}

/* A countdown to the first of a pair of counted faults: at <n>, or
 * every <n> when there is no at. */
static void arm(struct countdown *c, const struct fault *at,
    const struct fault *every)
{
	c->pending = at->on || every->on;
	c->next = at->on ? at->n : every->n;
}

void stream_arm(struct stream *s)
{
	const struct faults *f = faults_read();

	arm(&s->xruns, &f->xrun_at, &f->xrun_every);
	arm(&s->suspends, &f->suspend_at, &f->suspend_every);
}

static bool due(const struct stream *s, const struct countdown *c)
{
	return c->pending && s->xferred >= c->next;
}

/* Logs which of the pair fired, the first at or one of every n, and
 * counts down to the next. */
static void count_down(const struct stream *s, struct countdown *c,
    const struct fault *at, const struct fault *every, const char *at_name,
    const char *every_name)
{
	fault_fired(c->fired++ == 0 && at->on ? at_name : every_name);
	c->pending = every->on;
	c->next = s->xferred + every->n;
}

/*
 * An overrun or underrun, as the kernel's stop at stop_threshold leaves it.
 * Capture: the frames that filled the buffer and those that came while
 * stopped are lost, so the source resumes a buffer later.  Playback: the
 * buffer ran down to buffer_size - stop_threshold frames (empty at the
 * usual threshold) and those still queued are lost at the PREPARE.
 */
static void xrun(struct stream *s)
{
	snd_pcm_uframes_t stop = s->stop_threshold < s->buffer_size ?
	    s->stop_threshold :
	    s->buffer_size;

	if (s->capture)
		skip_source(s, s->buffer_size);
	else if (s->queued > s->buffer_size - stop)
		play_out(s, s->queued - (s->buffer_size - stop));
	s->state = SNDRV_PCM_STATE_XRUN;
	count_down(s, &s->xruns, &faults_read()->xrun_at,
	    &faults_read()->xrun_every, "xrun_at", "xrun_every");
	log_line("xrun");
}

static bool xrun_due(const struct stream *s)
{
	return due(s, &s->xruns) && s->state == SNDRV_PCM_STATE_RUNNING;
}

static void suspend_counted(struct stream *s)
{
	count_down(s, &s->suspends, &faults_read()->suspend_at,
	    &faults_read()->suspend_every, "suspend_at", "suspend_every");
	suspend(s);
}

/* snd_pcm_pre_suspend passes over a stream that is not set up or
 * prepared, or is suspended or gone already. */
static bool suspend_due(const struct stream *s)
{
	switch (s->state) {
	case SNDRV_PCM_STATE_PREPARED:
	case SNDRV_PCM_STATE_RUNNING:
	case SNDRV_PCM_STATE_XRUN:
	case SNDRV_PCM_STATE_DRAINING:
		return due(s, &s->suspends);
	default:
		return false;
	}
}

/*
 * The device is gone, a USB card unplugged: from here on every ioctl fails
 * with ENODEV, as the kernel's file operations of a disconnected card do,
 * and what was queued never plays.
 */
static bool unplugged(const struct stream *s)
{
	return s->state == SNDRV_PCM_STATE_DISCONNECTED;
}

static bool unplug_due(const struct stream *s)
{
	return faults_read()->unplug.on && !unplugged(s) &&
	    s->xferred >= faults_read()->unplug.n;
}

static void unplug(struct stream *s)
{
	fault_fired("unplug");
	s->state = SNDRV_PCM_STATE_DISCONNECTED;
}

/* size, or less so that a call ends where an event at frame `at` comes
 * (once past it, the event comes at the end of the call) */
static snd_pcm_uframes_t cut_at(const struct stream *s, snd_pcm_uframes_t size,
    bool pending, unsigned long long at)
{
	if (pending && s->xferred < at && size > at - s->xferred)
		return (snd_pcm_uframes_t)(at - s->xferred);
	return size;
}

/* What the faults let one call move of the size asked. */
static snd_pcm_uframes_t allowed(const struct stream *s, snd_pcm_uframes_t size)
{
	const struct faults *f = faults_read();

	if (f->chunk.on && size > f->chunk.n) {
		fault_fired("chunk");
		size = (snd_pcm_uframes_t)f->chunk.n;
	}
	if (f->stall.on) {
		fault_fired("stall");
		return 0;
	}
	if (f->stop_at.on) {
		unsigned long long left = f->stop_at.n > s->xferred ?
		    f->stop_at.n - s->xferred :
		    0;

		if (size > left) {
			fault_fired("stop_at");
			size = (snd_pcm_uframes_t)left;
		}
	}
	size = cut_at(s, size, s->xruns.pending, s->xruns.next);
	size = cut_at(s, size, s->suspends.pending, s->suspends.next);
	return cut_at(s, size, f->unplug.on && !unplugged(s), f->unplug.n);
}

/* snd_pcm_xferi_frames_ioctl and __snd_pcm_lib_xfer, in their order. */
static long transfer(struct stream *s, struct snd_xferi *x)
{
	snd_pcm_uframes_t size;
	long moved;

	if (unplugged(s))
		return -ENODEV;
	if (s->state == SNDRV_PCM_STATE_OPEN)
		return -EBADFD;
	x->result = 0;
	if (x->buf == NULL && s->capture)
		return -EINVAL;
	if (x->frames == 0)
		return 0;
	if (s->state == SNDRV_PCM_STATE_XRUN)
		return -EPIPE;
	if (s->state == SNDRV_PCM_STATE_SUSPENDED)
		return -ESTRPIPE;
	if (unplug_due(s)) {
		unplug(s);
		return -ENODEV;
	}
	if (s->state != SNDRV_PCM_STATE_PREPARED &&
	    s->state != SNDRV_PCM_STATE_RUNNING)
		return -EBADFD;
	if (faults_read()->eio.on) {
		fault_fired("eio");
		return -EIO;
	}
	if (faults_read()->xrun_always.on ||
	    (faults_read()->xrun.on && !s->xrun_done)) {
		fault_fired(faults_read()->xrun_always.on ? "xrun_always" :
							    "xrun");
		s->xrun_done = true;
		drop_queued(s);
		s->state = SNDRV_PCM_STATE_XRUN;
		log_line("xrun");
		return -EPIPE;
	}
	if (faults_read()->suspend_always.on) {
		fault_fired("suspend_always");
		suspend(s);
		return -ESTRPIPE;
	}
	if (xrun_due(s)) {
		xrun(s);
		return -EPIPE;
	}
	if (suspend_due(s)) {
		suspend_counted(s);
		return -ESTRPIPE;
	}
	size = allowed(s, x->frames);
	if (size == 0)
		return 0; /* a device that moves nothing */
	if (s->capture)
		moved = read_frames(s, static_cast<char *>(x->buf), x->frames,
		    size, fd_nonblocking(s->fd));
	else
		moved = write_frames(s, static_cast<const char *>(x->buf), size,
		    fd_nonblocking(s->fd));
	if (moved > 0) {
		s->xferred += moved;
		if (xrun_due(s))
			xrun(s);
		if (suspend_due(s))
			suspend_counted(s);
		if (unplug_due(s))
			unplug(s);
	}
	return moved;
}

static int xferi(struct stream *s, unsigned int cmd, struct snd_xferi *x)
{
	char text[32];
	long result;

	result = transfer(s, x);
	if (result != -EBADFD || s->state != SNDRV_PCM_STATE_OPEN)
		x->result = result;
	log_line("%s asked=%lu result=%s",
	    cmd == SNDRV_PCM_IOCTL_READI_FRAMES ? "readi" : "writei",
	    (unsigned long)x->frames, result_text(result, text, sizeof(text)));
	return result < 0 ? (int)result : 0;
}

/*
 * snd_pcm_resume: only a suspended stream, on hardware that can (the
 * card's info has SNDRV_PCM_INFO_RESUME); a card still waking refuses with
 * EAGAIN, the first n times after each suspend.  The stream goes back to
 * the state it was suspended in.
 */
static int resume(struct stream *s)
{
	const struct faults *f = faults_read();

	if (s->state != SNDRV_PCM_STATE_SUSPENDED)
		return -EBADFD;
	if (f->resume_enosys.on) {
		fault_fired("resume_enosys");
		return -ENOSYS;
	}
	if (f->resume_eagain.on && s->wakes < f->resume_eagain.n) {
		s->wakes++;
		fault_fired("resume_eagain");
		return -EAGAIN;
	}
	s->state = s->suspended_state;
	return 0;
}

/*
 * The two layouts of struct snd_pcm_status that the kernel answers, for a
 * time_t of 32 bits and of 64 (include/sound/pcm.h: snd_pcm_status32 and
 * snd_pcm_status64, both taken by pcm_native.c).  A 32-bit process on a
 * 64-bit kernel gets the same two sizes from pcm_compat.c, whose packed
 * status64 has 32-bit frame counts, as a 32-bit process's own has.  The
 * state leads both.
 */
struct status32 {
	snd_pcm_state_t state;
	int32_t trigger_tstamp_sec, trigger_tstamp_nsec;
	int32_t tstamp_sec, tstamp_nsec;
	uint32_t appl_ptr, hw_ptr;
	int32_t delay;
	uint32_t avail, avail_max, overrange;
	snd_pcm_state_t suspended_state;
	uint32_t audio_tstamp_data;
	int32_t audio_tstamp_sec, audio_tstamp_nsec;
	int32_t driver_tstamp_sec, driver_tstamp_nsec;
	uint32_t audio_tstamp_accuracy;
	unsigned char reserved[52 - 4 * sizeof(int32_t)];
};

struct status64 {
	snd_pcm_state_t state;
	uint8_t rsvd[4];
	int64_t trigger_tstamp_sec, trigger_tstamp_nsec;
	int64_t tstamp_sec, tstamp_nsec;
	snd_pcm_uframes_t appl_ptr, hw_ptr;
	snd_pcm_sframes_t delay;
	snd_pcm_uframes_t avail, avail_max, overrange;
	snd_pcm_state_t suspended_state;
	uint32_t audio_tstamp_data;
	int64_t audio_tstamp_sec, audio_tstamp_nsec;
	int64_t driver_tstamp_sec, driver_tstamp_nsec;
	uint32_t audio_tstamp_accuracy;
	unsigned char reserved[52 - 4 * sizeof(int64_t)];
};

static_assert(sizeof(struct snd_pcm_status) == sizeof(struct status32) ||
	sizeof(struct snd_pcm_status) == sizeof(struct status64),
    "the header's snd_pcm_status is one of the kernel's layouts");

/* SNDRV_PCM_IOCTL_STATUS of either layout; any other size is no request
 * the kernel knows, and its dispatch answers ENOTTY. */
static bool is_status(unsigned int cmd)
{
	const unsigned int nr = _IOC_NR(SNDRV_PCM_IOCTL_STATUS);

	return cmd == _IOR('A', nr, struct status32) ||
	    cmd == _IOR('A', nr, struct status64);
}

/* The state, and nothing else the card keeps: the rest reads 0. */
static int status(const struct stream *s, void *arg, size_t size)
{
	snd_pcm_state_t state = s->state;

	if (faults_read()->status.on) {
		fault_fired("status");
		return -EIO;
	}
	memset(arg, 0, size);
	memcpy(arg, &state, sizeof(state));
	return 0;
}

static const char *request_name(unsigned int cmd)
{
	switch (cmd) {
	case SNDRV_PCM_IOCTL_HW_PARAMS:
		return "hw_params";
	case SNDRV_PCM_IOCTL_SW_PARAMS:
		return "sw_params";
	case SNDRV_PCM_IOCTL_PREPARE:
		return "prepare";
	case SNDRV_PCM_IOCTL_START:
		return "start";
	case SNDRV_PCM_IOCTL_DRAIN:
		return "drain";
	case SNDRV_PCM_IOCTL_RESUME:
		return "resume";
	}
	if (is_status(cmd))
		return "status";
	return "ioctl";
}

/* Logs a state change, or its refusal. */
static int logged(const char *what, int err)
{
	char name[16];

	if (err < 0)
		log_line("%s error=%s", what,
		    errno_name(-err, name, sizeof(name)));
	else
		log_line("%s", what);
	return err;
}

/* Logs only a refusal, for requests that log their own success. */
static int refused(const char *what, int err)
{
	return err < 0 ? logged(what, err) : err;
}

int stream_ioctl(struct stream *s, unsigned int cmd, void *arg)
{
	const char *name = request_name(cmd);

	if (unplugged(s) && cmd != SNDRV_PCM_IOCTL_READI_FRAMES &&
	    cmd != SNDRV_PCM_IOCTL_WRITEI_FRAMES)
		return logged(name, -ENODEV);
	if (((cmd >> 8) & 0xff) != 'A')
		return -ENOTTY;
	/* Every request that carries a structure reads or writes through it. */
	if (_IOC_SIZE(cmd) != 0 && arg == NULL)
		return -EFAULT;
	switch (cmd) {
	case SNDRV_PCM_IOCTL_HW_PARAMS:
		return refused(name,
		    hw_params(s, static_cast<struct snd_pcm_hw_params *>(arg)));
	case SNDRV_PCM_IOCTL_SW_PARAMS:
		return refused(name,
		    sw_params(s, static_cast<struct snd_pcm_sw_params *>(arg)));
	case SNDRV_PCM_IOCTL_PREPARE:
		return logged(name, prepare(s));
	case SNDRV_PCM_IOCTL_START:
		return refused(name, start(s));
	case SNDRV_PCM_IOCTL_DRAIN:
		return logged(name, drain(s));
	case SNDRV_PCM_IOCTL_RESUME:
		return logged(name, resume(s));
	case SNDRV_PCM_IOCTL_READI_FRAMES:
	case SNDRV_PCM_IOCTL_WRITEI_FRAMES:
		return xferi(s, cmd, static_cast<struct snd_xferi *>(arg));
	}
	if (is_status(cmd))
		return status(s, arg, _IOC_SIZE(cmd));
	return -ENOTTY;
}
