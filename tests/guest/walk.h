// SPDX-License-Identifier: MIT
/*
 * The frame walk of the guests' judge: how a capture, or a far end's
 * recording of a playback, goes through the signal frames that were
 * played, as a list of disturbances (a skip, a stale run, a silence, frames
 * of no signal, a lone sample), and the allowances that excuse some of them
 * for a kind of case: each a bound in size, count and place, with the
 * kernel's or qemu's function behind it and the figures measured.  Pure
 * functions: frames in, disturbances out, verdict words out.
 */
#ifndef RAWTOOLS_GUEST_WALK_H
#define RAWTOOLS_GUEST_WALK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "stream_facts.h"

/* The stream of both ends, as the tests know it (tests/stream.facts). */
static const size_t second = stream_rate;
static const size_t period = stream_period_size;
static const size_t buffer = (size_t)stream_period_size * stream_periods;

struct frame {
	uint32_t left;
	uint32_t right;
};
static_assert((size_t)stream_channels * stream_sample_bytes == sizeof(frame),
    "a frame of the facts is a stereo pair of 32-bit samples");

bool same(const frame &a, const frame &b);
bool silent(const frame &f);
/* Signal frame i: the left sample counts, the right one scrambles the
 * count, so a lost, repeated, swapped or shifted sample cannot pass as
 * another frame; none is silent below UINT32_MAX. */
frame signal_frame(uint32_t i);
/* The little-endian frame at byte i of a file's bytes. */
frame frame_at(const std::string &bytes, size_t i);
/* Whether f is a signal frame at all. */
bool a_signal_frame(const frame &f);

/* The signal frames a far end played: `count` of them from frame `base`. */
struct span {
	uint32_t base;
	size_t count;
};

/* Whether f is a frame of the span, and which (k, from the span's base). */
bool in_span(const span &s, const frame &f, uint32_t &k);

/* What the virtio device answers a capture message with, its status
 * (VIRTIO_SND_S_OK and a latency of 0), which lands among the frames where
 * a message comes back short. */
extern const frame virtio_status;

enum class upset {
	lead, /* silence before the first sound */
	skip, /* signal frames that never came */
	stale, /* a run of signal frames already passed */
	silence, /* silence after the first sound */
	foreign, /* frames of no signal */
	lone, /* a lone sample in the host's file */
};

/* One disturbance.  `at` is the index in the capture where it shows (for a
 * skip, that of the frame after it; for a lone sample, the frame it lies
 * before), `signal` where the signal stood then (the next signal frame
 * due; for a skip, the first one lost), `frames` its size in frames (a
 * skip's: the signal frames jumped over).  A stale run is `behind` frames
 * back and `in_order` when it repeats consecutive frames; a silence is
 * `in_place` when it stands in for as many frames, the signal going on
 * after it where it would have been; `last` when it reaches the end of the
 * capture (for a skip, the lost tail of a span played whole). */
struct disturbance {
	upset what;
	size_t at, frames;
	uint32_t signal;
	uint32_t behind = 0;
	bool in_order = false, in_place = false, last = false;
	size_t status = 0;
};

struct walk {
	long first = -1; /* the first signal frame, -1: none */
	uint32_t next = 0;
	std::vector<disturbance> seen;
};

/* How a capture walks through the span.  With `whole`, the span was played
 * to its end, and frames of it that never came at the end are a skip too. */
walk follow(const span &signal, const std::vector<frame> &capture, bool whole);
std::string describe(const disturbance &d);
std::string describe(const walk &w);

/* The kinds of case, as bits: an allowance's scope. */
enum kind : unsigned {
	k_capture = 1u << 0, /* the cable, on card 1's clock */
	k_own_timer = 1u << 1, /* the cable, on snd-aloop's own timer */
	k_stall = 1u << 2, /* the cable, rawcap held off */
	k_suspend = 1u << 3, /* the cable, the system suspended */
	k_power_cut = 1u << 4, /* the cable, untraced, through a cut */
	k_host = 1u << 5, /* virtio, the host's source */
	k_host_suspend = 1u << 6, /* the same, the system suspended */
	k_playback = 1u << 7, /* the cable, rawplay whole */
	k_play_stall = 1u << 8, /* the cable, rawplay held off */
	k_play_suspend = 1u << 9, /* the cable, the system suspended */
	k_nodrain = 1u << 10, /* the cable, a program without drain */
	k_host_play = 1u << 11, /* virtio, into the host's file */
	k_host_play_suspend = 1u << 12, /* the same, the system suspended */
};

/* What a case's trace and harness say about it.  `point` is where the
 * stall or the suspend met the program: for a capture the frame it had
 * read, for a playback the frame it had written; -1: none. */
struct scene {
	unsigned kind = 0;
	long overruns = -1; /* of the trace (a playback's underruns); -1:
			       untraced */
	long point = -1;
	size_t prepares = 0; /* after the open's, of a virtio playback */
	size_t most_lost = 0; /* skipped frames in all; 0: no bound */
	size_t count = 0; /* the frames the program played (playbacks) */
};

/* Where an allowance may excuse a disturbance. */
enum class place {
	anywhere,
	wrap, /* anywhere, and a stale run may follow it (after_wrap) */
	start, /* the capture's first frames */
	window, /* within [point - before, point + reach]: for a
		   capture its index there, for a playback the signal */
	from_point, /* for a capture its index at point - before or later,
		       for a playback the signal */
	after_wrap, /* after a skip of a missed wrap, one each */
	after_end, /* past the last frame of a playback */
	tail, /* the lost tail of a playback */
	last_period /* the last, partial, period of a playback */
};

/* How many times an allowance may excuse. */
enum class times {
	/* `most_times` */
	fixed,
	/* one for each overrun of the trace, at most `most_times` of them;
	 * `most_times` untraced */
	per_overrun,
	/* one for each period from the point to the end of the second, the
	 * ring's periods in flight and the suspend's own */
	per_message,
	/* one for each prepare after the open's */
	per_prepare
};

struct allowance {
	const char *name;
	size_t least, most; /* frames of one */
	long most_times;
	size_t before, reach;
	size_t total; /* frames of all of them; 0: no bound but each's */
	const char *source;
	const char *figures;
	unsigned kinds;
	upset what;
	enum times times;
	enum place where;
	bool needed; /* the scene's point makes one happen: it must */
};

extern const allowance allowances[];
extern const size_t allowance_count;

/* The verdict of the walk: a reason for each disturbance no allowance
 * covers, for each bound a trace or a point breaks, and a note for each
 * that one excused, naming it. */
struct excused {
	std::vector<std::string> faults;
	std::vector<std::string> notes;
};

excused excuse(const walk &w, const scene &s);

#endif
