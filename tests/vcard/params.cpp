// SPDX-License-Identifier: MIT
/*
 * Hardware-parameter algebra: masks and intervals of a request met with the
 * hardware's limits, then one value for each, in the kernel's order.
 */
#include "params.h"

#include "hw_params.h"

#include <limits.h>
#include <string.h>

/* Whether a request's mask allows bit: the layer only sets masks, so the
 * card reads them on its own. */
static bool mask_has(const struct snd_mask *m, unsigned int bit)
{
	return ((m->bits[bit / 32] >> (bit % 32)) & 1u) != 0;
}

static bool range_empty(const struct range &r)
{
	return r.lo > r.hi;
}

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
	uint64_t m = (uint64_t)i->min * den, M = (uint64_t)i->max * den;
	uint64_t lo = i->openmin ? m / num + 1 : (m + num - 1) / num;
	uint64_t hi;

	if (i->empty || (i->openmax && M == 0)) {
		r->lo = 1;
		r->hi = 0;
		return;
	}
	hi = i->openmax ? (M - 1) / num : M / num;
	range_clip(r, lo, hi);
}

/* Writes num / den, or the open interval around it when it is no integer,
 * as the kernel shows a period time of a fractional microsecond count. */
static void interval_set_ratio(struct snd_interval *i, uint64_t num,
    uint64_t den)
{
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

/* What the hardware and the request allow, before anything is chosen. */
struct space {
	unsigned int access; /* the first allowed */
	bool formats[HW_FORMATS_MAX]; /* per hw_limits.formats */
	struct range channels, rate, period_size, periods, buffer_size, tick;
};

static struct range interval_range(struct snd_pcm_hw_params *p, int param,
    struct range hw)
{
	range_meet(&hw, hw_params_interval(p, param), 1, 1);
	return hw;
}

static bool refine_space(const struct hw_limits *hw,
    struct snd_pcm_hw_params *p, struct space *sp)
{
	const struct snd_mask *access = hw_params_mask(p,
	    SNDRV_PCM_HW_PARAM_ACCESS);
	const struct snd_mask *format = hw_params_mask(p,
	    SNDRV_PCM_HW_PARAM_FORMAT);
	const struct snd_mask *sub = hw_params_mask(p,
	    SNDRV_PCM_HW_PARAM_SUBFORMAT);
	struct range sample_bits;
	bool any_format = false;
	unsigned int a;

	for (a = 0; a <= SNDRV_PCM_ACCESS_LAST; a++)
		if (((hw->access >> a) & 1) && mask_has(access, a))
			break;
	if (a > SNDRV_PCM_ACCESS_LAST ||
	    !mask_has(sub, SNDRV_PCM_SUBFORMAT_STD))
		return false;
	sp->access = a;

	sample_bits = interval_range(p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS,
	    { 0, UINT_MAX });
	for (size_t k = 0; k < hw->format_count && k < HW_FORMATS_MAX; k++) {
		unsigned int bits = hw->formats[k].bits;

		sp->formats[k] = mask_has(format, hw->formats[k].format) &&
		    bits >= sample_bits.lo && bits <= sample_bits.hi;
		any_format |= sp->formats[k];
	}
	if (!any_format)
		return false;

	sp->channels = interval_range(p, SNDRV_PCM_HW_PARAM_CHANNELS,
	    hw->channels);
	sp->rate = interval_range(p, SNDRV_PCM_HW_PARAM_RATE, hw->rate);
	sp->period_size = interval_range(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE,
	    hw->period_size);
	sp->periods = interval_range(p, SNDRV_PCM_HW_PARAM_PERIODS,
	    hw->periods);
	sp->buffer_size = interval_range(p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE,
	    hw->buffer_size);
	sp->tick = interval_range(p, SNDRV_PCM_HW_PARAM_TICK_TIME,
	    { 0, UINT_MAX });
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
	range_meet(r, hw_params_interval(p, bytes_param), frame_bytes, 1);
	range_meet(r, hw_params_interval(p, time_param), 1000000, rate);
}

/*
 * The kernel's order: the first access, format and subformat, the fewest
 * channels, the lowest rate, the shortest period, then the largest buffer.
 */
static bool choose(const struct hw_limits *hw, struct snd_pcm_hw_params *p,
    const struct space *sp, struct hw_choice *c)
{
	struct range ch, period, buffer;
	unsigned int frame_bytes;
	size_t k;

	c->access = sp->access;
	for (k = 0; k < hw->format_count && k < HW_FORMATS_MAX; k++) {
		c->sample_bits = hw->formats[k].bits;
		ch = sp->channels;
		range_meet(&ch,
		    hw_params_interval(p, SNDRV_PCM_HW_PARAM_FRAME_BITS),
		    c->sample_bits, 1);
		if (sp->formats[k] && !range_empty(ch))
			break;
	}
	if (k == hw->format_count || k == HW_FORMATS_MAX)
		return false;
	c->format = hw->formats[k].format;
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
	for (uint64_t ps = period.lo; ps <= period.hi; ps++) {
		struct range n = sp->periods;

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

static_assert(SNDRV_PCM_HW_PARAM_PERIOD_TIME + 1 ==
	    SNDRV_PCM_HW_PARAM_PERIOD_SIZE &&
	SNDRV_PCM_HW_PARAM_PERIOD_SIZE + 1 == SNDRV_PCM_HW_PARAM_PERIOD_BYTES &&
	SNDRV_PCM_HW_PARAM_BUFFER_TIME + 1 == SNDRV_PCM_HW_PARAM_BUFFER_SIZE &&
	SNDRV_PCM_HW_PARAM_BUFFER_SIZE + 1 == SNDRV_PCM_HW_PARAM_BUFFER_BYTES,
    "time, frames and bytes side by side");

/* A count of frames as frames, bytes and microseconds: the size
 * parameter's time and bytes siblings sit before and after it. */
static void write_frames_value(struct snd_pcm_hw_params *p, int size_param,
    unsigned int frames, unsigned int frame_bits, unsigned int rate)
{
	interval_set_ratio(hw_params_interval(p, size_param - 1),
	    (uint64_t)frames * 1000000, rate);
	hw_params_set_value(p, size_param, frames);
	hw_params_set_value(p, size_param + 1, frames * frame_bits / 8);
}

static void write_choice(struct snd_pcm_hw_params *p, const struct hw_choice *c)
{
	unsigned int frame_bits = c->sample_bits * c->channels;

	hw_params_set_mask(p, SNDRV_PCM_HW_PARAM_ACCESS, c->access);
	hw_params_set_mask(p, SNDRV_PCM_HW_PARAM_FORMAT, c->format);
	hw_params_set_mask(p, SNDRV_PCM_HW_PARAM_SUBFORMAT,
	    SNDRV_PCM_SUBFORMAT_STD);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS, c->sample_bits);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_FRAME_BITS, frame_bits);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_CHANNELS, c->channels);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_RATE, c->rate);
	write_frames_value(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, c->period_size,
	    frame_bits, c->rate);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_PERIODS, c->periods);
	write_frames_value(p, SNDRV_PCM_HW_PARAM_BUFFER_SIZE, c->buffer_size,
	    frame_bits, c->rate);
	hw_params_set_value(p, SNDRV_PCM_HW_PARAM_TICK_TIME, c->tick);
	p->msbits = c->sample_bits;
	p->rate_num = c->rate;
	p->rate_den = 1;
}

static bool interval_equal(const struct snd_interval *a,
    const struct snd_interval *b)
{
	return a->min == b->min && a->max == b->max &&
	    a->openmin == b->openmin && a->openmax == b->openmax &&
	    a->integer == b->integer && a->empty == b->empty;
}

/* Which parameters the answer changed, as the kernel reports in cmask. */
static unsigned int changed_params(struct snd_pcm_hw_params *a,
    struct snd_pcm_hw_params *b)
{
	unsigned int cmask = 0;

	for (int n = SNDRV_PCM_HW_PARAM_FIRST_MASK;
	    n <= SNDRV_PCM_HW_PARAM_LAST_MASK; n++)
		if (memcmp(hw_params_mask(a, n), hw_params_mask(b, n),
			sizeof(struct snd_mask)) != 0)
			cmask |= 1u << n;
	for (int n = SNDRV_PCM_HW_PARAM_FIRST_INTERVAL;
	    n <= SNDRV_PCM_HW_PARAM_LAST_INTERVAL; n++)
		if (!interval_equal(hw_params_interval(a, n),
			hw_params_interval(b, n)))
			cmask |= 1u << n;
	return cmask;
}

bool params_choose(const struct hw_limits *hw, struct snd_pcm_hw_params *p,
    struct hw_choice *c)
{
	struct snd_pcm_hw_params before = *p;
	struct space sp;

	memset(&sp, 0, sizeof(sp));
	if (!refine_space(hw, p, &sp) || !choose(hw, p, &sp, c))
		return false;
	write_choice(p, c);
	p->cmask = changed_params(&before, p);
	p->rmask = 0;
	p->info = hw->info;
	p->fifo_size = 0;
	return true;
}
