// SPDX-License-Identifier: MIT
/*
 * The one stream both programs use and the file they share.  "audio.raw"
 * records none of this, so a recording plays back right only because
 * capture and playback open the device with exactly these values.
 */
#ifndef STREAM_SETTINGS_H
#define STREAM_SETTINGS_H

#include <tinyalsa/pcm.h>

constexpr unsigned int sound_card = 0;
constexpr unsigned int sound_device = 0;

constexpr unsigned int capture_flags = PCM_IN;
constexpr unsigned int playback_flags = PCM_OUT;

/* In the record's own order: C++17 has no designated initializers. */
constexpr struct pcm_config stream_config = {
	2, /* channels */
	48000, /* rate */
	1024, /* period_size */
	2, /* period_count */
	PCM_FORMAT_S32_LE, /* format */
	1024, /* start_threshold */
	2048, /* stop_threshold */
	2048, /* silence_threshold: fills nothing while silence_size is 0 */
	0, /* silence_size */
	0, /* avail_min */
};

constexpr char audio_file[] = "audio.raw";

#endif
