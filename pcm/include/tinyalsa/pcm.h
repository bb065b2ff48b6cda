// SPDX-License-Identifier: MIT
/*
 * The subset of the tinyalsa v2 PCM interface that rawcap and rawplay use,
 * implemented on the kernel's ALSA ioctls.  Names, values and signatures are
 * those of the library, so the programs build unchanged against a system
 * libtinyalsa.
 */
#ifndef TINYALSA_PCM_H
#define TINYALSA_PCM_H

#ifdef __cplusplus
extern "C" {
#endif

#define PCM_OUT 0x00000000
#define PCM_IN 0x10000000

enum pcm_format {
	PCM_FORMAT_S16_LE = 0,
	PCM_FORMAT_S32_LE = 1,
};

/* Threshold fields left 0 take the defaults: start and stop at the buffer
 * size, no silence, avail_min of one period. */
struct pcm_config {
	unsigned int channels;
	unsigned int rate;
	unsigned int period_size;
	unsigned int period_count;
	enum pcm_format format;
	unsigned int start_threshold;
	unsigned int stop_threshold;
	unsigned int silence_threshold;
	unsigned int silence_size;
	unsigned int avail_min;
};

struct pcm;

/* NULL only when the handle cannot be allocated; any other failure gives a
 * handle that is not ready and whose error text says what failed. */
struct pcm *pcm_open(unsigned int card, unsigned int device, unsigned int flags,
    const struct pcm_config *config);
int pcm_close(struct pcm *pcm);
int pcm_is_ready(const struct pcm *pcm);
const char *pcm_get_error(const struct pcm *pcm);
/* The configuration the stream was opened with, its sizes and thresholds
 * as the device set them up. */
const struct pcm_config *pcm_get_config(const struct pcm *pcm);

/* Blocking interleaved transfers: frames moved, or a negative errno (also
 * for a NULL handle, which is left alone).  An xrun or a system suspend is
 * recovered from once for each stretch of progress. */
int pcm_readi(struct pcm *pcm, void *data, unsigned int frame_count);
int pcm_writei(struct pcm *pcm, const void *data, unsigned int frame_count);
/* 0 once the device has played every frame written, the last period of a
 * playback completed with silence first: some devices play whole periods
 * only. */
int pcm_drain(struct pcm *pcm);

unsigned int pcm_frames_to_bytes(const struct pcm *pcm, unsigned int frames);
unsigned int pcm_bytes_to_frames(const struct pcm *pcm, unsigned int bytes);
unsigned int pcm_get_rate(const struct pcm *pcm);

#ifdef __cplusplus
}
#endif

#endif
