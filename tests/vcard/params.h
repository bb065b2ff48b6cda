// SPDX-License-Identifier: MIT
/*
 * The kernel's answer to HW_PARAMS for a given piece of hardware: the
 * request narrowed to what the hardware allows, one value chosen for each
 * parameter the way the ALSA core chooses, and the choice written back.
 * Pure: everything it knows comes in through its arguments.
 */
#ifndef VCARD_PARAMS_H
#define VCARD_PARAMS_H

#include <sound/asound.h>

#include <stddef.h>
#include <stdint.h>

/* Integer range [lo, hi]; empty when lo > hi. */
struct range {
	uint64_t lo, hi;
};

struct hw_format {
	snd_pcm_format_t format;
	unsigned int bits;
};

/* What the hardware can do. */
struct hw_limits {
	unsigned int access; /* mask of SNDRV_PCM_ACCESS_* bits */
	const struct hw_format *formats; /* in the kernel's bit order */
	size_t format_count;
	struct range channels, rate, period_size, periods, buffer_size;
	unsigned int info; /* SNDRV_PCM_INFO_* reported back */
};

enum {
	HW_FORMATS_MAX = 8
};

struct hw_choice {
	unsigned int access, format, sample_bits, channels, rate;
	unsigned int period_size, periods, buffer_size, tick;
};

/*
 * Chooses a configuration within both the request p and the hardware and
 * writes it back into p (every parameter one value, the derived ones too,
 * cmask, rmask and info as the kernel leaves them).  False, and p as it
 * was, when nothing fits.
 */
bool params_choose(const struct hw_limits *hw, struct snd_pcm_hw_params *p,
    struct hw_choice *c);

#endif
