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

/*
 * Each field set by its name, so that a tinyalsa header that orders the
 * record otherwise, all of its fields unsigned, cannot shift the values
 * (C++17 has no designated initializers).  Fields this file does not name
 * stay 0.
 */
constexpr struct pcm_config stream_config = [] {
	struct pcm_config c{};
	c.channels = 2;
	c.rate = 48000;
	c.period_size = 1024;
	c.period_count = 2;
	c.format = PCM_FORMAT_S32_LE;
	c.start_threshold = 1024;
	c.stop_threshold = 2048;
	/* Fills nothing while silence_size is 0. */
	c.silence_threshold = 2048;
	c.silence_size = 0;
	c.avail_min = 0;
	return c;
}();

constexpr char audio_file[] = "audio.raw";

#endif
