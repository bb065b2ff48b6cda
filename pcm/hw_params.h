// SPDX-License-Identifier: MIT
/*
 * The masks and intervals of the kernel's struct snd_pcm_hw_params, as both
 * sides of the ioctl handle them: the PCM layer that asks and the test
 * suite's virtual card that answers.
 */
#ifndef RAWTOOLS_HW_PARAMS_H
#define RAWTOOLS_HW_PARAMS_H

#include <sound/asound.h>

#include <limits.h>
#include <string.h>

static inline struct snd_mask *hw_params_mask(struct snd_pcm_hw_params *p,
    int param)
{
	return &p->masks[param - SNDRV_PCM_HW_PARAM_FIRST_MASK];
}

static inline struct snd_interval *hw_params_interval(
    struct snd_pcm_hw_params *p, int param)
{
	return &p->intervals[param - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL];
}

static inline void hw_mask_only(struct snd_mask *m, unsigned int bit)
{
	memset(m, 0, sizeof(*m));
	m->bits[bit / 32] = 1u << (bit % 32);
}

/* One integer value: a closed interval of width 0. */
static inline void hw_interval_only(struct snd_interval *i, unsigned int value)
{
	memset(i, 0, sizeof(*i));
	i->min = value;
	i->max = value;
	i->integer = 1;
}

/* Everything allowed, every parameter asked for: the kernel narrows it. */
static inline void hw_params_any(struct snd_pcm_hw_params *p)
{
	memset(p, 0, sizeof(*p));
	for (int n = SNDRV_PCM_HW_PARAM_FIRST_MASK;
	    n <= SNDRV_PCM_HW_PARAM_LAST_MASK; n++)
		memset(hw_params_mask(p, n), 0xff, sizeof(struct snd_mask));
	for (int n = SNDRV_PCM_HW_PARAM_FIRST_INTERVAL;
	    n <= SNDRV_PCM_HW_PARAM_LAST_INTERVAL; n++)
		hw_params_interval(p, n)->max = UINT_MAX;
	p->rmask = ~0u;
	p->info = ~0u;
}

static inline void hw_params_set_mask(struct snd_pcm_hw_params *p, int param,
    unsigned int bit)
{
	hw_mask_only(hw_params_mask(p, param), bit);
}

static inline void hw_params_set_value(struct snd_pcm_hw_params *p, int param,
    unsigned int value)
{
	hw_interval_only(hw_params_interval(p, param), value);
}

/* The value of a parameter the kernel has chosen. */
static inline unsigned int hw_params_value(const struct snd_pcm_hw_params *p,
    int param)
{
	return p->intervals[param - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL].min;
}

#endif
