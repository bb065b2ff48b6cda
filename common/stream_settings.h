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

constexpr struct pcm_config stream_config = {
	.channels = 2,
	.rate = 48000,
	.period_size = 1024,
	.period_count = 2,
	.format = PCM_FORMAT_S32_LE,
	.start_threshold = 1024,
	.stop_threshold = 2048,
	.silence_threshold = 2048,
	.silence_size = 0,
	.avail_min = 0,
};

constexpr char audio_file[] = "audio.raw";

#endif
