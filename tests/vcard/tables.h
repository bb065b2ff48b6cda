// SPDX-License-Identifier: MIT
/*
 * What the card is and what it is asked, defined once for the card, its
 * checks and the case tables: its hardware, the programs' request (hardware
 * and software parameters), the requests the hardware must refuse, the
 * names its log gives them, and the pattern it captures without
 * VCARD_CAPTURE.
 */
#ifndef VCARD_TABLES_H
#define VCARD_TABLES_H

#include "hw_params.h"
#include "params.h"
#include "stream_facts.h"

#include <sound/asound.h>

#include <stddef.h>
#include <string.h>

inline constexpr struct hw_format vcard_formats[] = {
	{ SNDRV_PCM_FORMAT_S16_LE, 16 },
	{ SNDRV_PCM_FORMAT_S32_LE, 32 },
};

/* The virtual hardware. */
inline constexpr struct hw_limits vcard_hw = {
	1u << SNDRV_PCM_ACCESS_MMAP_INTERLEAVED |
	    1u << SNDRV_PCM_ACCESS_RW_INTERLEAVED,
	vcard_formats,
	sizeof(vcard_formats) / sizeof(vcard_formats[0]),
	{ 1, 2 }, /* channels */
	{ 8000, 48000 }, /* rate */
	{ 32, 8192 }, /* period size */
	{ 2, 32 }, /* periods */
	{ 64, 65536 }, /* buffer size */
	SNDRV_PCM_INFO_INTERLEAVED | SNDRV_PCM_INFO_BLOCK_TRANSFER |
	    SNDRV_PCM_INFO_MMAP | SNDRV_PCM_INFO_MMAP_VALID |
	    SNDRV_PCM_INFO_RESUME,
};

/*
 * The programs' request, as the layer sends it: what the case tables expect
 * in the card's log, and the stream the card's own checks run.  Taken from
 * the tests' facts of the stream (tests/stream.facts), not from
 * common/stream_settings.h, the programs' own statement of it, so that a
 * program that asks for something else fails the tables instead of
 * changing what they expect.
 */
inline constexpr unsigned int request_access = SNDRV_PCM_ACCESS_RW_INTERLEAVED;
static_assert(stream_sample_bytes == 4, "the facts' samples are S32_LE");
inline constexpr unsigned int request_format = SNDRV_PCM_FORMAT_S32_LE;
inline constexpr unsigned int request_channels = stream_channels;
inline constexpr unsigned int request_rate = stream_rate;
inline constexpr unsigned int request_period_size = stream_period_size;
inline constexpr unsigned int request_periods = stream_periods;
/* What the hardware makes of that, and the software parameters in its
 * frames: a capture starts after a period, a stream stops at a buffer's
 * worth, the silence threshold is a buffer (with a silence size of 0 it
 * fills nothing), and avail_min a period, as the layer makes it of the
 * programs' 0. */
inline constexpr unsigned int request_buffer_size = request_period_size *
    request_periods;
inline constexpr unsigned long request_start_threshold = request_period_size;
inline constexpr unsigned long request_stop_threshold = request_buffer_size;
inline constexpr unsigned long request_silence_threshold = request_buffer_size;
inline constexpr unsigned long request_silence_size = 0;
inline constexpr unsigned long request_avail_min = request_period_size;

/*
 * The hardware request as the kernel's struct snd_pcm_hw_params lays it
 * out, word by word and interval by interval, not through pcm/hw_params.h:
 * the layer builds what it sends with those helpers, so a fault of theirs
 * must not build what the card and its checks are given too.  masks[] runs
 * from SNDRV_PCM_HW_PARAM_ACCESS, intervals[] from
 * SNDRV_PCM_HW_PARAM_SAMPLE_BITS; the literals are checked against the
 * kernel's numbering here, once.
 */
static_assert(SNDRV_PCM_HW_PARAM_ACCESS == 0 &&
	SNDRV_PCM_HW_PARAM_FORMAT == 1 && SNDRV_PCM_HW_PARAM_SUBFORMAT == 2 &&
	SNDRV_PCM_HW_PARAM_CHANNELS == 10 && SNDRV_PCM_HW_PARAM_RATE == 11 &&
	SNDRV_PCM_HW_PARAM_PERIOD_SIZE == 13 &&
	SNDRV_PCM_HW_PARAM_PERIODS == 15 &&
	SNDRV_PCM_HW_PARAM_FIRST_INTERVAL == 8,
    "the request's literal indices follow the kernel's parameter numbers");
static_assert(SNDRV_PCM_ACCESS_RW_INTERLEAVED == 3 &&
	SNDRV_PCM_FORMAT_S16_LE == 2 && SNDRV_PCM_FORMAT_S32_LE == 10 &&
	SNDRV_PCM_SUBFORMAT_STD == 0,
    "the request's literal mask words follow the kernel's numbers");

/* The first word of the format mask: bit 2 is S16_LE, bit 10 S32_LE, the
 * card's formats. */
static inline unsigned int format_word(unsigned int format)
{
	return format == (unsigned int)SNDRV_PCM_FORMAT_S16_LE ? 0x00000004u :
								 0x00000400u;
}

/* One integer value, as the layer pins a parameter. */
static inline void interval_of(struct snd_interval *i, unsigned int value)
{
	memset(i, 0, sizeof(*i));
	i->min = value;
	i->max = value;
	i->integer = 1;
}

static inline void stream_request(struct snd_pcm_hw_params *p,
    unsigned int format = request_format)
{
	/* Everything open, every parameter asked for. */
	memset(p, 0, sizeof(*p));
	memset(p->masks, 0xff, sizeof(p->masks));
	for (struct snd_interval &i : p->intervals)
		i.max = 0xffffffffu;
	p->rmask = 0xffffffffu;
	p->info = 0xffffffffu;
	/* access RW_INTERLEAVED (bit 3), the format, subformat STD (bit 0) */
	memset(p->masks, 0, 3 * sizeof(p->masks[0]));
	p->masks[0].bits[0] = 0x00000008u;
	p->masks[1].bits[0] = format_word(format);
	p->masks[2].bits[0] = 0x00000001u;
	interval_of(&p->intervals[2], request_channels);
	interval_of(&p->intervals[3], request_rate);
	interval_of(&p->intervals[5], request_period_size);
	interval_of(&p->intervals[7], request_periods);
}

static inline void sw_request(struct snd_pcm_sw_params *sw)
{
	memset(sw, 0, sizeof(*sw));
	sw->tstamp_mode = SNDRV_PCM_TSTAMP_NONE;
	sw->period_step = 1;
	sw->avail_min = request_avail_min;
	sw->start_threshold = request_start_threshold;
	sw->stop_threshold = request_stop_threshold;
	sw->silence_threshold = request_silence_threshold;
	sw->silence_size = request_silence_size;
}

/* The card log's names of an access and a format. */
static inline const char *access_name(unsigned int a)
{
	return a == (unsigned int)SNDRV_PCM_ACCESS_RW_INTERLEAVED ?
	    "RW_INTERLEAVED" :
	    "MMAP_INTERLEAVED";
}

static inline const char *format_name(unsigned int f)
{
	return f == (unsigned int)SNDRV_PCM_FORMAT_S16_LE ? "S16_LE" : "S32_LE";
}

/* The programs' request with one parameter changed: the hardware cannot
 * do it. */
struct refusal {
	const char *name;
	int param;
	unsigned int min, max; /* for a mask: the first word in min */
};

inline constexpr struct refusal vcard_refusals[] = {
	{ "three_channels", SNDRV_PCM_HW_PARAM_CHANNELS, 3, 3 },
	{ "rate_96k", SNDRV_PCM_HW_PARAM_RATE, 96000, 96000 },
	{ "period_16", SNDRV_PCM_HW_PARAM_PERIOD_SIZE, 16, 16 },
	{ "one_period", SNDRV_PCM_HW_PARAM_PERIODS, 1, 1 },
	{ "buffer_not_periods", SNDRV_PCM_HW_PARAM_BUFFER_SIZE, 3000, 3000 },
	/* the period in bytes of mono S32_LE, half the stereo one */
	{ "period_bytes_of_mono", SNDRV_PCM_HW_PARAM_PERIOD_BYTES,
	    4 * request_period_size, 4 * request_period_size },
	{ "empty_interval", SNDRV_PCM_HW_PARAM_RATE, 48001, 48000 },
	{ "sample_bits_24", SNDRV_PCM_HW_PARAM_SAMPLE_BITS, 24, 24 },
	{ "frame_bits_48", SNDRV_PCM_HW_PARAM_FRAME_BITS, 48, 48 },
	/* bit 6, SNDRV_PCM_FORMAT_S24_LE */
	{ "s24_le", SNDRV_PCM_HW_PARAM_FORMAT, 0x00000040u, 0 },
	/* bit 4, SNDRV_PCM_ACCESS_RW_NONINTERLEAVED */
	{ "non_interleaved", SNDRV_PCM_HW_PARAM_ACCESS, 0x00000010u, 0 },
	/* bit 1, the subformat after STD */
	{ "subformat", SNDRV_PCM_HW_PARAM_SUBFORMAT, 0x00000002u, 0 },
};
static_assert(SNDRV_PCM_FORMAT_S24_LE == 6 &&
	SNDRV_PCM_ACCESS_RW_NONINTERLEAVED == 4 &&
	SNDRV_PCM_HW_PARAM_LAST_MASK == 2,
    "the refusals' literal mask words follow the kernel's numbers");

/* The programs' request changed as r says. */
static inline void refused_request(struct snd_pcm_hw_params *p,
    const struct refusal &r)
{
	stream_request(p);
	if (r.param <= SNDRV_PCM_HW_PARAM_LAST_MASK) {
		memset(&p->masks[r.param], 0, sizeof(p->masks[0]));
		p->masks[r.param].bits[0] = r.min;
		return;
	}
	p->intervals[r.param - 8].min = r.min;
	p->intervals[r.param - 8].max = r.max;
}

/*
 * The capture without VCARD_CAPTURE: sample i of the stream (frame *
 * channels + channel) holds i, little-endian in its sample_bytes bytes as
 * the formats say, whatever the host's byte order.  Fills dst with the
 * samples from first on.
 */
static inline void capture_pattern(unsigned char *dst, unsigned long long first,
    size_t samples, unsigned int sample_bytes)
{
	for (size_t k = 0; k < samples; k++)
		for (unsigned int b = 0; b < sample_bytes; b++)
			*dst++ = (unsigned char)((first + k) >> (8 * b));
}

#endif
