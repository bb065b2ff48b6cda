// SPDX-License-Identifier: MIT
/*
 * The guests' judge on crafted input: captures and recordings through the
 * frame walk and its allowances, on both sides of each bound
 * (Walks.Judged), and case directories of every kind through the checker
 * itself (Cases.Judged), and the arguments it refuses (Refusals.Refused).
 */
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gen.h"
#include "program_messages.h"
#include "trace.h"
#include "walk.h"

namespace {

/* A piece of a crafted capture: signal frames from `from` on, silence,
 * frames of no signal, or the virtio device's status. */
struct piece {
	// frames_of and bytes_of both switch on this. All values but half stand for whole frames of
	// two samples; half is one sample, so it exists in a file's bytes and not in a frame walk. A
	// new value needs a case in frames_of, where bytes_of gets its frames too.
	enum {
		sig,
		zero,
		noise,
		status,
		half
	} what;
	// The number of the first signal frame, counted from 0. The left sample of that frame is one
	// higher: frame 5 carries 6. Pieces without signal hold 0 here, and frames_of does not read it
	// for them.
	uint32_t from;
	// How many frames the piece adds. For a lone sample it is 1 but not used: frames_of adds
	// nothing and bytes_of adds one sample whatever stands here.
	size_t n;
};

// Positions are absolute in the signal, so what is wrong with a capture lies between two pieces.
// S(3072, 10000) ends before frame 13072; a next piece from 15120 makes a skip of 2048, and one
// from 13071 repeats a single frame, a stale run of 1. When changing the length of one piece, the
// start of the next must move with it or the row tests another gap.
piece S(uint32_t from, size_t n)
{
	return piece{ piece::sig, from, n };
}

// A silent frame has both samples 0. No signal frame looks like that, since the signal's left
// sample starts at 1, so silence put between two pieces cannot be taken for signal. In the
// playback rows a leading Z(4096) is what the recorder heard before the play began.
piece Z(size_t n)
{
	return piece{ piece::zero, 0, n };
}

// The left sample stays at 7 while the right counts up from 0 within the piece. The signal's left
// sample grows by one a frame, so a longer run of these cannot pass for consecutive signal.
piece N(size_t n)
{
	return piece{ piece::noise, 0, n };
}

// The judge must tell this frame from other noise. With a suspend at frame 10240,
// host_suspend_three_statuses expects its T(1) pieces to be excused, while
// host_suspend_noise_after_the_point expects a fault for one N(1) in the same place.
piece T(size_t n)
{
	return piece{ piece::status, 0, n };
}

/* A lone sample, as qemu writes one into its file: no frame of a walk. */
piece H()
{
	// The 1 is for the reader; neither frames_of nor bytes_of uses the count of a lone sample.
	return piece{ piece::half, 0, 1 };
}

// Lays the pieces end to end in the order given, without sorting or joining them, so that skips,
// repeats and silences reach the walk just as the row spells them. An empty list, or one of lone
// samples alone, gives no frames.
std::vector<frame> frames_of(const std::vector<piece> &pieces)
{
	std::vector<frame> frames;

	for (const piece &p : pieces) {
		for (size_t i = 0; i < p.n; i++) {
			switch (p.what) {
			case piece::sig:
				// The index within the piece is added to its start, which makes a piece a run
				// without gaps: S(5, 3) gives frames 5, 6 and 7.
				frames.push_back(signal_frame(p.from +
				    (uint32_t)i));
				break;
			case piece::zero:
				frames.push_back(frame{ 0, 0 });
				break;
			case piece::noise:
				// The right sample starts again from 0 in each piece, so two noise pieces of the
				// same length are alike.
				frames.push_back(frame{ 7, (uint32_t)i });
				break;
			case piece::status:
				frames.push_back(virtio_status);
				break;
			case piece::half:
				// Half a frame cannot be put in a vector of frames. Rows about lone samples
				// therefore belong in the cases table, whose files come from bytes_of.
				break;
			}
		}
	}
	return frames;
}

/* The signal the cable's far end plays: three seconds. */
const size_t far_signal = 3 * second;

/* A capture or recording of a kind in a scene, and what the judge must
 * find: no fault and, when named, the allowance that excused it; or a
 * fault whose text holds `fault`.  A playback's span is its `count`
 * frames, played whole; a capture's the far end's signal. */
struct Walk {
	// Becomes the test's name through row_name, so it must be unique in the table and hold only
	// letters, digits and underscores, as GoogleTest demands. The rows name their fields in the
	// order of declaration, which C++ requires, so moving a field here means moving it in the rows
	// too.
	std::string name;
	// One of the k_ bits. The test masks it with playbacks to choose the span and the direction of
	// the walk, and hands it on to excuse, which picks the allowances.
	unsigned kind;
	std::vector<piece> got;
	// The overruns the trace is said to hold, or -1 for a run without a trace. The default 0 is a
	// real count: capture_skip_without_overrun skips 2048 frames and must fail, where the same
	// skip with one overrun is excused. With -1 there is no count to check skips against, and
	// power_cut_two_overruns still expects its two skips excused.
	long overruns = 0;
	// The frame at which the run was held off or suspended, -1 if it was not. Captures count it in
	// frames captured, not in signal frames: a stall at 12288 follows S(s0, 12288), which ends at
	// signal frame 15360. Playbacks count the frames written.
	long point = -1;
	// The length of the played file in frames, set in playback rows only. The walk expects signal
	// up to this frame, so a recording of 47999 frames against 48000 is a skip of 1 at its end.
	size_t count = 0;
	// A ceiling on all the frames skipped together, for faults that no single skip shows. Skips of
	// 2048 and 46000 are each under a second, yet their sum, 48048, passes the limit of 47999. The
	// default 0 sets no ceiling: rows that leave it so still expect skips to be excused.
	size_t most_lost = 0;
	// Part of a note that must be there, as a rule the name of an allowance. Null means that the
	// row only demands the absence of faults, whatever notes there are.
	const char *excused = nullptr;
	// Part of a fault that must be there. When it is set, the notes and any further faults are not
	// looked at, so a row may break more than one rule as long as the named one is reported.
	const char *fault = nullptr;
};

// A bit in this mask makes the test walk the row against its own count, as a playback. A new
// playback kind has to be added here, or its rows would be walked as captures of the far end's
// 144000 frames.
const unsigned playbacks = k_playback | k_play_stall | k_play_suspend |
    k_nodrain | k_host_play | k_host_play_suspend;

/* Shorthands of the rows: a capture that reads on after frame `at` of the
 * signal, from frame 3072 on, and one with a skip of n frames there. */
const uint32_t s0 = 3072;

// Rows come in groups around a bound, one at it and one just past it, often one just inside. For
// an overrun's skip, 2047 frames must fail and 2048 pass, 48000 pass and 48001 fail. For the reach
// of a stall, the skip lies at 12288, so points 12288 and 7168 (5120 earlier) pass, while 12289
// and 7167 fail. When a bound in the walk's allowances changes, its whole group has to move, or
// the rows no longer sit on either side of it.
const Walk walks[] = {
	/* The cable, card 1's clock. */
	{ .name = "capture_clean", .kind = k_capture, .got = { S(s0, 48000) } },
	{ .name = "capture_lead_inside",
	    .kind = k_capture,
	    .got = { Z(period - 1), S(s0, 46977) },
	    .excused = "far-end-first" },
	{ .name = "capture_lead_at",
	    .kind = k_capture,
	    .got = { Z(period), S(s0, 46976) },
	    .excused = "far-end-first" },
	{ .name = "capture_lead_past",
	    .kind = k_capture,
	    .got = { Z(period + 1), S(s0, 46975) },
	    .fault = "lead of 1025" },
	{ .name = "capture_overrun_skip_a_buffer",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 10000 + 2048, 38000) },
	    .overruns = 1,
	    .excused = "emulator-overrun" },
	{ .name = "capture_overrun_skip_just_over_a_buffer",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 10000 + 2049, 38000) },
	    .overruns = 1,
	    .excused = "emulator-overrun" },
	{ .name = "capture_overrun_skip_under_a_buffer",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 10000 + 2047, 38000) },
	    .overruns = 1,
	    .fault = "skip of 2047" },
	{ .name = "capture_overrun_skip_a_second",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 10000 + 48000, 38000) },
	    .overruns = 1,
	    .excused = "emulator-overrun" },
	{ .name = "capture_overrun_skip_just_under_a_second",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 10000 + 47999, 38000) },
	    .overruns = 1,
	    .excused = "emulator-overrun" },
	{ .name = "capture_two_overruns",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 12048, 10000), S(s0 + 24096, 28000) },
	    .overruns = 2,
	    .excused = "emulator-overrun" },
	{ .name = "capture_overrun_skip_past_a_second",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 10000 + 48001, 38000) },
	    .overruns = 1,
	    .fault = "skip of 48001" },
	{ .name = "capture_skip_without_overrun",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 12048, 38000) },
	    .fault = "skip of 2048" },
	{ .name = "capture_two_skips_one_overrun",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 12048, 10000), S(s0 + 24096, 28000) },
	    .overruns = 1,
	    .fault = "skip of 2048" },
	{ .name = "capture_overruns_past_the_emulators",
	    .kind = k_capture,
	    .got = { S(s0, 48000) },
	    .overruns = 3,
	    .fault = "3 overruns, more than emulator-overrun's 2" },
	{ .name = "capture_silence",
	    .kind = k_capture,
	    .got = { S(s0, 10000), Z(1), S(s0 + 10000, 37999) },
	    .fault = "silence of 1" },
	{ .name = "capture_noise",
	    .kind = k_capture,
	    .got = { S(s0, 10000), N(1), S(s0 + 10001, 37999) },
	    .fault = "frames of no signal" },
	{ .name = "capture_stale",
	    .kind = k_capture,
	    .got = { S(s0, 10000), S(s0 + 9999, 1), S(s0 + 10000, 37999) },
	    .fault = "stale run of 1" },
	{ .name = "capture_nothing_played",
	    .kind = k_capture,
	    .got = { N(48000) },
	    .fault = "frames of no signal" },

	/* snd-aloop's own timer. */
	{ .name = "own_timer_missed_wrap_and_repeat",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7048, 5000), S(s0 + 10000, 2048),
		S(s0 + 12048, 1000) },
	    .excused = "wrap-caught-up" },
	{ .name = "own_timer_repeat_without_skip",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 2952, 2048), S(s0 + 5000, 1000) },
	    .fault = "stale run of 2048" },
	{ .name = "own_timer_repeat_cut_off_by_the_end",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7048, 5000), S(s0 + 10000, 1000) },
	    .excused = "wrap-caught-up" },
	{ .name = "own_timer_repeat_cut_off_before_the_end",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7048, 5000), S(s0 + 10000, 1000),
		S(s0 + 12048, 10) },
	    .fault = "stale run of 1000" },
	{ .name = "own_timer_repeat_out_of_order",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7048, 5000), S(s0 + 10000, 1000),
		S(s0 + 11001, 1047), S(s0 + 12048, 10) },
	    .fault = "stale run of 2047" },
	{ .name = "own_timer_two_repeats_one_skip",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7048, 5000), S(s0 + 10000, 2048),
		S(s0 + 12048, 100), S(s0 + 10100, 2048), S(s0 + 12148, 10) },
	    .fault = "stale run of 2048" },
	{ .name = "own_timer_wrap_under_a_buffer",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7047, 5000) },
	    .fault = "skip of 2047" },
	{ .name = "own_timer_wrap_past_a_buffer",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7049, 5000) },
	    .fault = "skip of 2049" },
	{ .name = "own_timer_three_wraps",
	    .kind = k_own_timer,
	    .got = { S(s0, 5000), S(s0 + 7048, 5000), S(s0 + 14096, 5000),
		S(s0 + 21144, 5000) },
	    .fault = "skip of 2048" },
	{ .name = "own_timer_twelve_overruns",
	    .kind = k_own_timer,
	    .got = { S(s0, 10), S(s0 + 3000, 10), S(s0 + 6000, 10),
		S(s0 + 9000, 10), S(s0 + 12000, 10), S(s0 + 15000, 10),
		S(s0 + 18000, 10), S(s0 + 21000, 10), S(s0 + 24000, 10),
		S(s0 + 27000, 10), S(s0 + 30000, 10), S(s0 + 33000, 10),
		S(s0 + 36000, 10) },
	    .overruns = 12,
	    .excused = "own-timer-overrun" },
	{ .name = "own_timer_eleven_overruns",
	    .kind = k_own_timer,
	    .got = { S(s0, 10), S(s0 + 3000, 10), S(s0 + 6000, 10),
		S(s0 + 9000, 10), S(s0 + 12000, 10), S(s0 + 15000, 10),
		S(s0 + 18000, 10), S(s0 + 21000, 10), S(s0 + 24000, 10),
		S(s0 + 27000, 10), S(s0 + 30000, 10), S(s0 + 33000, 10) },
	    .overruns = 11,
	    .excused = "own-timer-overrun" },
	{ .name = "own_timer_twelve_skips_eleven_overruns",
	    .kind = k_own_timer,
	    .got = { S(s0, 10), S(s0 + 3000, 10), S(s0 + 6000, 10),
		S(s0 + 9000, 10), S(s0 + 12000, 10), S(s0 + 15000, 10),
		S(s0 + 18000, 10), S(s0 + 21000, 10), S(s0 + 24000, 10),
		S(s0 + 27000, 10), S(s0 + 30000, 10), S(s0 + 33000, 10),
		S(s0 + 36000, 10) },
	    .overruns = 11,
	    .fault = "skip of 2990" },
	{ .name = "own_timer_thirteen_overruns",
	    .kind = k_own_timer,
	    .got = { S(s0, 48000) },
	    .overruns = 13,
	    .fault = "13 overruns, more than own-timer-overrun's 12" },

	/* rawcap held off at frame 12288 of its capture, untraced. */
	{ .name = "stall_skip_at_the_point",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 9216, 35712) },
	    .overruns = -1,
	    .point = 12288,
	    .excused = "held-off" },
	{ .name = "stall_skip_of_a_buffer",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 2048, 35712) },
	    .overruns = -1,
	    .point = 12288,
	    .excused = "held-off" },
	{ .name = "stall_skip_inside_its_reach",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 9216, 35712) },
	    .overruns = -1,
	    .point = 12288 - 5119,
	    .excused = "held-off" },
	{ .name = "stall_skip_at_its_reach",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 9216, 35712) },
	    .overruns = -1,
	    .point = 12288 - 5120,
	    .excused = "held-off" },
	{ .name = "stall_skip_past_its_reach",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 9216, 35712) },
	    .overruns = -1,
	    .point = 12288 - 5121,
	    .fault = "no skip that held-off must show" },
	{ .name = "stall_skip_before_the_point",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 9216, 35712) },
	    .overruns = -1,
	    .point = 12289,
	    .fault = "no skip that held-off must show" },
	{ .name = "stall_skip_under_a_buffer",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 2047, 35712) },
	    .overruns = -1,
	    .point = 12288,
	    .fault = "skip of 2047" },
	{ .name = "stall_skip_of_a_second",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 48000, 35712) },
	    .overruns = -1,
	    .point = 12288,
	    .excused = "held-off" },
	{ .name = "stall_skip_just_under_a_second",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 47999, 35712) },
	    .overruns = -1,
	    .point = 12288,
	    .excused = "held-off" },
	{ .name = "stall_skip_past_a_second",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 48001, 35712) },
	    .overruns = -1,
	    .point = 12288,
	    .fault = "skip of 48001" },
	{ .name = "stall_without_its_skip",
	    .kind = k_stall,
	    .got = { S(s0, 48000) },
	    .overruns = -1,
	    .point = 12288,
	    .fault = "no skip that held-off must show" },
	{ .name = "stall_before_the_first_read",
	    .kind = k_stall,
	    .got = { S(s0 + 10000, 48000) },
	    .overruns = -1,
	    .point = 0 },
	{ .name = "stall_and_a_small_skip_elsewhere",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 12288 + 9216, 10000),
		S(s0 + 12288 + 9216 + 10000 + 100, 25712) },
	    .overruns = -1,
	    .point = 12288,
	    .fault = "skip of 100" },
	{ .name = "stall_and_three_overruns_elsewhere",
	    .kind = k_stall,
	    .got = { S(s0, 12288), S(s0 + 30000, 100), S(s0 + 40000, 100),
		S(s0 + 50000, 100), S(s0 + 60000, 100) },
	    .overruns = -1,
	    .point = 12288,
	    .fault = "skip of" },

	/* The system suspended at frame 24576 of the capture. */
	{ .name = "suspend_nothing_lost",
	    .kind = k_suspend,
	    .got = { S(s0, 48000) },
	    .point = 24576 },
	{ .name = "suspend_far_end_ahead",
	    .kind = k_suspend,
	    .got = { S(s0, 24576), S(s0 + 24576 + 4800, 23424) },
	    .point = 24576,
	    .excused = "far-end-ahead" },
	{ .name = "suspend_far_end_ahead_a_buffer_on",
	    .kind = k_suspend,
	    .got = { S(s0, 24576), S(s0 + 24576 + 4800, 23424) },
	    .point = 24576 - 2048,
	    .excused = "far-end-ahead" },
	{ .name = "suspend_far_end_ahead_past_its_reach",
	    .kind = k_suspend,
	    .got = { S(s0, 24576), S(s0 + 24576 + 4800, 23424) },
	    .point = 24576 - 2049,
	    .fault = "skip of 4800" },
	{ .name = "suspend_far_end_ahead_almost_a_second",
	    .kind = k_suspend,
	    .got = { S(s0, 24576), S(s0 + 24576 + 47999, 23424) },
	    .point = 24576,
	    .excused = "far-end-ahead" },
	{ .name = "suspend_far_end_ahead_a_second",
	    .kind = k_suspend,
	    .got = { S(s0, 24576), S(s0 + 24576 + 48000, 23424) },
	    .point = 24576,
	    .fault = "skip of 48000" },
	{ .name = "suspend_two_skips",
	    .kind = k_suspend,
	    .got = { S(s0, 24576), S(s0 + 24576 + 100, 10000),
		S(s0 + 34576 + 200, 13424) },
	    .point = 24576,
	    .fault = "skip of 100" },
	{ .name = "suspend_two_skips_at_the_point",
	    .kind = k_suspend,
	    .got = { S(s0, 24576), S(s0 + 24676, 500), S(s0 + 25276, 22924) },
	    .point = 24576,
	    .fault = "skip of 100" },
	{ .name = "suspend_found_an_overrun_and_skipped_a_second",
	    .kind = k_suspend,
	    .got = { S(s0, 30000), S(s0 + 30000 + 2048, 100),
		S(s0 + 30000 + 2148 + 46000, 100) },
	    .overruns = 1,
	    .point = 30000 + 100,
	    .most_lost = second - 1,
	    .fault = "48048 frames skipped in all" },
	{ .name = "suspend_skip_far_from_the_point",
	    .kind = k_suspend,
	    .got = { S(s0, 10000), S(s0 + 10100, 38000) },
	    .point = 24576,
	    .fault = "skip of 100" },
	{ .name = "suspend_found_an_overrun",
	    .kind = k_suspend,
	    .got = { S(s0, 47104), S(s0 + 47104 + 12288, 896) },
	    .overruns = 1,
	    .point = 47104,
	    .excused = "far-end-ahead" },
	{ .name = "suspend_three_overruns",
	    .kind = k_suspend,
	    .got = { S(s0, 10000), S(s0 + 12048, 2000), S(s0 + 16096, 2000),
		S(s0 + 20144, 10000) },
	    .overruns = 3,
	    .point = 30000,
	    .excused = "overrun-before-suspend" },
	{ .name = "suspend_overruns_past_three",
	    .kind = k_suspend,
	    .got = { S(s0, 48000) },
	    .overruns = 4,
	    .point = 24576,
	    .fault = "4 overruns, more than overrun-before-suspend's 3" },

	/* Through a power cut, untraced. */
	{ .name = "power_cut_two_overruns",
	    .kind = k_power_cut,
	    .got = { S(s0, 10000), S(s0 + 12048, 10000), S(s0 + 24096, 28000) },
	    .overruns = -1,
	    .excused = "emulator-overrun" },
	{ .name = "power_cut_overrun_under_a_buffer",
	    .kind = k_power_cut,
	    .got = { S(s0, 10000), S(s0 + 12047, 10000) },
	    .overruns = -1,
	    .fault = "skip of 2047" },
	{ .name = "power_cut_lead_at",
	    .kind = k_power_cut,
	    .got = { Z(period), S(s0, 46976) },
	    .overruns = -1,
	    .excused = "far-end-first" },
	{ .name = "power_cut_three_overruns",
	    .kind = k_power_cut,
	    .got = { S(s0, 10000), S(s0 + 12048, 10000), S(s0 + 24096, 10000),
		S(s0 + 36144, 18000) },
	    .overruns = -1,
	    .fault = "skip of 2048" },
	{ .name = "power_cut_lead_past",
	    .kind = k_power_cut,
	    .got = { Z(period + 1), S(s0, 46975) },
	    .overruns = -1,
	    .fault = "lead of 1025" },

	/* The host's source. */
	{ .name = "host_late_at_most",
	    .kind = k_host,
	    .got = { S(0, 10000), S(10480, 38000) },
	    .excused = "qemu-late" },
	{ .name = "host_late_under_most",
	    .kind = k_host,
	    .got = { S(0, 10000), S(10479, 38000) },
	    .excused = "qemu-late" },
	{ .name = "host_late_twice",
	    .kind = k_host,
	    .got = { S(0, 10000), S(10480, 10000), S(20960, 20000) },
	    .excused = "qemu-late" },
	{ .name = "host_lead_past",
	    .kind = k_host,
	    .got = { Z(period + 1), S(0, 46975) },
	    .fault = "lead of 1025" },
	{ .name = "host_late_past",
	    .kind = k_host,
	    .got = { S(0, 10000), S(10481, 38000) },
	    .fault = "skip of 481" },
	{ .name = "host_late_three_times",
	    .kind = k_host,
	    .got = { S(0, 10000), S(10001, 10000), S(20002, 10000),
		S(30003, 18000) },
	    .fault = "skip of 1" },

	/* The host's source, the system suspended at frame 10240. */
	{ .name = "host_suspend_reread",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), T(1), S(10720, 768), S(10720 + 512, 256),
		S(10720 + 1024, 768), S(10720 + 1536, 256),
		S(10720 + 2048, 33000) },
	    .point = 10240,
	    .excused = "virtio-reread" },
	{ .name = "host_suspend_reread_before_the_point",
	    .kind = k_host_suspend,
	    .got = { S(0, 5000), S(4000, 256), S(5000, 40000) },
	    .point = 10240,
	    .fault = "stale run of 256" },
	{ .name = "host_suspend_reread_40000",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), S(0, 10240), S(0, 10240), S(0, 10240),
		S(0, 9280), S(10240, 100) },
	    .point = 10240,
	    .excused = "virtio-reread" },
	{ .name = "host_suspend_reread_39999",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), S(0, 10240), S(0, 10240), S(0, 10240),
		S(0, 9279), S(10240, 100) },
	    .point = 10240,
	    .excused = "virtio-reread" },
	{ .name = "host_suspend_reread_past_40000",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), S(0, 10240), S(0, 10240), S(0, 10240),
		S(0, 9281), S(10240, 100) },
	    .point = 10240,
	    .fault = "stale run of 40001" },
	{ .name = "host_suspend_four_statuses",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), T(1), S(10240, 10), T(1), S(10250, 10), T(1),
		S(10260, 10), T(1), S(10270, 10) },
	    .point = 10240,
	    .excused = "virtio-status" },
	{ .name = "host_suspend_three_statuses",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), T(1), S(10240, 10), T(1), S(10250, 10), T(1),
		S(10260, 10) },
	    .point = 10240,
	    .excused = "virtio-status" },
	{ .name = "host_suspend_five_statuses",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), T(1), S(10240, 10), T(1), S(10250, 10), T(1),
		S(10260, 10), T(1), S(10270, 10), T(1), S(10280, 10) },
	    .point = 10240,
	    .fault = "frames of no signal of 1" },
	{ .name = "host_suspend_noise_after_the_point",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), N(1), S(10240, 10) },
	    .point = 10240,
	    .fault = "frames of no signal of 1" },
	{ .name = "host_suspend_a_second_skipped",
	    .kind = k_host_suspend,
	    .got = { S(0, 10240), S(10240 + 30000, 100),
		S(10240 + 48100, 100) },
	    .point = 10240,
	    .most_lost = second - 1,
	    .fault = "48000 frames skipped in all" },
	{ .name = "host_suspend_status_before_the_point",
	    .kind = k_host_suspend,
	    .got = { S(0, 5000), T(1), S(5000, 40000) },
	    .point = 10240,
	    .fault = "frames of no signal of 1" },
	{ .name = "host_suspend_jumps_one_a_message",
	    .kind = k_host_suspend,
	    .got = { S(0, 46080), S(46580, 100), S(47180, 100), S(47780, 100),
		S(48380, 100), S(48980, 100) },
	    .point = 46080,
	    .excused = "virtio-ahead" },
	{ .name = "host_suspend_jumps_past_one_a_message",
	    .kind = k_host_suspend,
	    .got = { S(0, 46080), S(46580, 100), S(47180, 100), S(47780, 100),
		S(48380, 100), S(48980, 100), S(49580, 100) },
	    .point = 46080,
	    .fault = "skip of 500" },
	{ .name = "host_suspend_jump_before_the_point",
	    .kind = k_host_suspend,
	    .got = { S(0, 5000), S(6000, 40000) },
	    .point = 10240,
	    .fault = "skip of 1000" },

	/* rawplay on the cable, a file of 48000 frames, and one of whole
	 * periods. */
	{ .name = "playback_whole",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 48000), Z(2048) },
	    .count = 48000,
	    .excused = "after-the-end" },
	{ .name = "playback_drain_damage_least",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 47104), Z(128), S(47232, 768), Z(2048) },
	    .count = 48000,
	    .excused = "drain-damage" },
	{ .name = "playback_drain_damage_most",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 47104), Z(895), S(47999, 1), Z(2048) },
	    .count = 48000,
	    .excused = "drain-damage" },
	{ .name = "playback_drain_damage_under_the_least",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 47104), Z(127), S(47231, 769), Z(2048) },
	    .count = 48000,
	    .fault = "silence of 127" },
	{ .name = "playback_drain_damage_to_the_end",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 47104), Z(2048) },
	    .count = 48000,
	    .excused = "drain-damage-tail" },
	{ .name = "playback_drain_damage_a_period_early",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 46080), Z(128), S(46208, 1792), Z(2048) },
	    .count = 48000,
	    .fault = "silence of 128" },
	{ .name = "playback_whole_periods_damaged",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 47104), Z(128), S(47232, 896), Z(2048) },
	    .count = 48128,
	    .fault = "silence of 128" },
	{ .name = "playback_stale_at_close",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 48000), S(46976, 1024), Z(2048) },
	    .count = 48000,
	    .excused = "stale-at-close" },
	{ .name = "playback_stale_at_close_under_a_period",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 48000), S(46977, 1023), Z(2048) },
	    .count = 48000,
	    .excused = "stale-at-close" },
	{ .name = "playback_stale_at_close_past_a_period",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 48000), S(46975, 1025), Z(2048) },
	    .count = 48000,
	    .fault = "stale run of 1025" },
	{ .name = "playback_frame_lost",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 1000), S(1001, 46999), Z(2048) },
	    .count = 48000,
	    .fault = "skip of 1" },
	{ .name = "playback_first_frames_lost",
	    .kind = k_playback,
	    .got = { Z(4096), S(10, 47990), Z(2048) },
	    .count = 48000,
	    .fault = "skip of 10" },
	{ .name = "playback_tail_lost",
	    .kind = k_playback,
	    .got = { Z(4096), S(0, 47999), Z(2048) },
	    .count = 48000,
	    .fault = "skip of 1" },

	/* rawplay held off at frame 14336 it wrote. */
	{ .name = "play_stall_silence_at_the_point",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(14336, 33792), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .excused = "underrun-silence" },
	{ .name = "play_stall_silence_at_its_reach",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(14336, 33792), Z(2048) },
	    .point = 14336 - 5120,
	    .count = 48128,
	    .excused = "underrun-silence" },
	{ .name = "play_stall_silence_past_its_reach",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(14336, 33792), Z(2048) },
	    .point = 14336 - 5121,
	    .count = 48128,
	    .fault = "silence of 9600" },
	{ .name = "play_stall_silence_before_the_point",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(14336, 33792), Z(2048) },
	    .point = 14337,
	    .count = 48128,
	    .fault = "silence of 9600" },
	{ .name = "play_stall_silence_of_a_second",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(48000), S(14336, 33792), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .excused = "underrun-silence" },
	{ .name = "play_stall_silence_past_a_second",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(48001), S(14336, 33792), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "silence of 48001" },
	{ .name = "play_stall_silence_after_every_period",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(14336, 1024), Z(10),
		S(15360, 1024), Z(10), S(16384, 31744), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "silence of 10" },
	{ .name = "play_stall_two_silences_at_the_point",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(14336, 500), Z(10),
		S(14836, 33292), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "silence of 10" },
	{ .name = "play_stall_stale_period",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), S(13312, 1024), Z(9600),
		S(14336, 33792), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .excused = "stale-where-stopped" },
	{ .name = "play_stall_stale_under_a_period",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), S(13313, 1023), Z(9600),
		S(14336, 33792), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .excused = "stale-where-stopped" },
	{ .name = "play_stall_stale_far_back",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), S(10000, 100), Z(9600),
		S(14336, 33792), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "stale run of 100" },
	{ .name = "play_stall_stale_past_a_period",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), S(13311, 1025), Z(9600),
		S(14336, 33792), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "stale run of 1025" },
	{ .name = "play_stall_every_period_twice",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 1024), S(0, 1024), S(1024, 1024),
		S(1024, 1024), S(2048, 46080), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "stale run of 1024" },
	{ .name = "play_stall_write_retried_whole",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(0, 48128), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "stale run of 14336" },
	{ .name = "play_stall_frames_lost",
	    .kind = k_play_stall,
	    .got = { Z(4096), S(0, 14336), Z(9600), S(14400, 33728), Z(2048) },
	    .point = 14336,
	    .count = 48128,
	    .fault = "skip of 64" },

	/* The system suspended at frame 26624 rawplay wrote. */
	{ .name = "play_suspend_silence_a_buffer_back",
	    .kind = k_play_suspend,
	    .got = { Z(4096), S(0, 24576), Z(3000), S(24576, 23552), Z(2048) },
	    .point = 26624,
	    .count = 48128,
	    .excused = "suspend-silence" },
	{ .name = "play_suspend_silence_a_buffer_on",
	    .kind = k_play_suspend,
	    .got = { Z(4096), S(0, 28672), Z(3000), S(28672, 19456), Z(2048) },
	    .point = 26624,
	    .count = 48128,
	    .excused = "suspend-silence" },
	{ .name = "play_suspend_silence_past_a_buffer_on",
	    .kind = k_play_suspend,
	    .got = { Z(4096), S(0, 28673), Z(3000), S(28673, 19455), Z(2048) },
	    .point = 26624,
	    .count = 48128,
	    .fault = "silence of 3000" },
	{ .name = "play_suspend_silence_past_a_buffer_back",
	    .kind = k_play_suspend,
	    .got = { Z(4096), S(0, 24575), Z(3000), S(24575, 23553), Z(2048) },
	    .point = 26624,
	    .count = 48128,
	    .fault = "silence of 3000" },
	{ .name = "play_suspend_two_silences",
	    .kind = k_play_suspend,
	    .got = { Z(4096), S(0, 26000), Z(3000), S(26000, 1000), Z(5),
		S(27000, 21128), Z(2048) },
	    .point = 26624,
	    .count = 48128,
	    .fault = "silence of 5" },

	/* A program that does not drain. */
	{ .name = "nodrain_loses_a_buffer",
	    .kind = k_nodrain,
	    .got = { Z(4096), S(0, 46080), Z(4096) },
	    .count = 48128,
	    .excused = "undrained-tail" },
	{ .name = "nodrain_loses_a_frame",
	    .kind = k_nodrain,
	    .got = { Z(4096), S(0, 48127), Z(4096) },
	    .count = 48128,
	    .excused = "undrained-tail" },
	{ .name = "nodrain_loses_more_than_a_buffer",
	    .kind = k_nodrain,
	    .got = { Z(4096), S(0, 46079), Z(4096) },
	    .count = 48128,
	    .fault = "skip of 2049" },
	{ .name = "nodrain_tail_arrives",
	    .kind = k_nodrain,
	    .got = { Z(4096), S(0, 48128), Z(4096) },
	    .count = 48128,
	    .fault = "no skip that undrained-tail must show" },

	{ .name = "playback_recorder_first_five_seconds",
	    .kind = k_playback,
	    .got = { Z(5 * second), S(0, 48000), Z(2048) },
	    .count = 48000,
	    .excused = "recorder-first" },
	{ .name = "playback_recorder_first_past_five_seconds",
	    .kind = k_playback,
	    .got = { Z(5 * second + 1), S(0, 48000), Z(2048) },
	    .count = 48000,
	    .fault = "lead of 240001" },

	/* Into the host's file. */
	{ .name = "host_play_whole",
	    .kind = k_host_play,
	    .got = { Z(128), S(0, 48000), Z(128) },
	    .count = 48000 },
	{ .name = "host_play_noise_before_the_first_frame",
	    .kind = k_host_play,
	    .got = { N(1024), S(0, 48000), Z(128) },
	    .count = 48000,
	    .fault = "frames of no signal of 1024" },
	{ .name = "host_play_idle_a_period",
	    .kind = k_host_play,
	    .got = { Z(period), S(0, 48000), Z(period) },
	    .count = 48000,
	    .excused = "host-pad" },
	{ .name = "host_play_idle_past_a_period",
	    .kind = k_host_play,
	    .got = { Z(period + 1), S(0, 48000) },
	    .count = 48000,
	    .fault = "lead of 1025" },
	{ .name = "host_play_pad_past_a_period",
	    .kind = k_host_play,
	    .got = { S(0, 48000), Z(period + 1) },
	    .count = 48000,
	    .fault = "silence of 1025" },
	{ .name = "host_play_under_a_frame_silent",
	    .kind = k_host_play,
	    .got = { Z(128) },
	    .count = 0 },
	{ .name = "host_play_under_a_frame_noise",
	    .kind = k_host_play,
	    .got = { Z(128), N(1024) },
	    .count = 0,
	    .fault = "frames of no signal of 1024" },
	{ .name = "host_play_sound_after_the_end",
	    .kind = k_host_play,
	    .got = { S(0, 48000), Z(100), S(47000, 10) },
	    .count = 48000,
	    .fault = "stale run of 10" },

	/* Into the host's file, suspended at frame 26624 rawplay wrote. */
	{ .name = "host_play_suspend_drop_at_most",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 23552), S(26624, 21376), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .excused = "virtio-prepare-drop" },
	{ .name = "host_play_suspend_drop_under_most",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 23553), S(26624, 21376), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .excused = "virtio-prepare-drop" },
	{ .name = "host_play_suspend_drop_from_the_farthest",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 23552), S(24552, 23448), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .excused = "virtio-prepare-drop" },
	{ .name = "host_play_suspend_drop_from_past_the_farthest",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 23551), S(24551, 23449), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .fault = "skip of 1000" },
	{ .name = "host_play_suspend_drop_past_most",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 23551), S(26624, 21376), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .fault = "skip of 3073" },
	{ .name = "host_play_suspend_drop_two_buffers_on",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 30720), S(31720, 16280), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .excused = "virtio-prepare-drop" },
	{ .name = "host_play_suspend_drop_past_two_buffers_on",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 30721), S(31721, 16279), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .fault = "skip of 1000" },
	{ .name = "host_play_suspend_drop_far_from_the_point",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 5000), S(6000, 42000), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .fault = "skip of 1000" },
	{ .name = "host_play_suspend_tail_lost_at_the_end",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 46498) },
	    .point = 48128,
	    .count = 48000,
	    .excused = "virtio-prepare-drop" },
	{ .name = "host_play_suspend_tail_lost_mid_stream",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 46498) },
	    .point = 26624,
	    .count = 48000,
	    .fault = "skip of 1502" },
	{ .name = "host_play_suspend_nothing_lost",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 48000), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .fault = "no skip that virtio-prepare-drop must show" },
	{ .name = "host_play_suspend_underrun_after",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 25000), S(26624, 10000), S(38000, 10000), Z(128) },
	    .overruns = 1,
	    .point = 26624,
	    .count = 48000,
	    .excused = "virtio-underrun-drop" },
	{ .name = "host_play_suspend_two_underruns_after",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 25000), S(26624, 10000), S(38000, 5000),
		S(44000, 4000), Z(128) },
	    .overruns = 2,
	    .point = 26624,
	    .count = 48000,
	    .excused = "virtio-underrun-drop" },
	{ .name = "host_play_suspend_second_drop_without_underrun",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 25000), S(26624, 10000), S(38000, 10000), Z(128) },
	    .point = 26624,
	    .count = 48000,
	    .fault = "skip of 1376" },
	{ .name = "host_play_suspend_underruns_past_two",
	    .kind = k_host_play_suspend,
	    .got = { S(0, 25000), S(26624, 21376), Z(128) },
	    .overruns = 3,
	    .point = 26624,
	    .count = 48000,
	    .fault = "3 overruns, more than virtio-underrun-drop's 2" },
};

// True if at least one text contains the part; with no texts it is false, so an expected fault or
// note that is absent fails its row. Matching a part lets rows leave out what they do not fix:
// stall_and_three_overruns_elsewhere asks only for "skip of", whichever of its skips is reported.
bool holds(const std::vector<std::string> &texts, const char *part)
{
	// The order of the faults or notes does not matter, only that one of them matches.
	for (const std::string &t : texts) {
		if (t.find(part) != std::string::npos)
			return true;
	}
	return false;
}

// For failure messages only: each text starts a line of its own, indented, so that it can follow
// the description of the walk. No texts give an empty string.
std::string joined(const std::vector<std::string> &texts)
{
	std::string s;

	for (const std::string &t : texts)
		s += "\n  " + t;
	return s;
}

// Serves all three tables, and works for any row type with a name that is a string. Without it
// GoogleTest would number the rows, and a failure would not say which one broke or let it be
// picked by name with a filter.
template <typename Row>
std::string row_name(const testing::TestParamInfo<Row> &info)
{
	return info.param.name;
}

// Carries no state; TEST_P needs a class of its own to tie the rows of the walks table to the test
// body.
class Walks : public testing::TestWithParam<Walk> {};

// Runs the judge's steps in this process, without files or the checker: the pieces become frames,
// follow compares them with the span that was played, and excuse weighs what follow found against
// the scene. A fault here therefore lies in the walk or its allowances, not in reading a case
// directory, which Cases.Judged covers.
TEST_P(Walks, Judged)
{
	const Walk &row = GetParam();
	// The kind alone decides the direction, so a row cannot contradict itself by giving a capture
	// kind with a playback's expectations.
	bool playback = (row.kind & playbacks) != 0;
	// Both spans start at frame 0 but bind differently. capture_clean holds frames 3072 to 51071
	// of the 144000 and must pass, since a capture may begin late and end early;
	// playback_first_frames_lost begins at frame 10 and must fail.
	span played = { 0, playback ? row.count : far_signal };
	walk w = follow(played, frames_of(row.got), playback);
	scene s;

	// The scene is what a real case learns from its trace and its "stopped" file. It is copied
	// from the row field by field, so a field added to Walk has no effect until it is copied here
	// as well.
	s.kind = row.kind;
	s.overruns = row.overruns;
	s.point = row.point;
	s.count = row.count;
	s.most_lost = row.most_lost;
	excused e = excuse(w, s);
	// Collected before any expectation, so that a failing row shows the walk with all its faults
	// and notes, not just the text that was missed.
	std::string saw = describe(w) + joined(e.faults) + joined(e.notes);
	if (row.fault != nullptr) {
		// Only the presence of the named fault is checked. The bound itself is held by the
		// neighbouring row that must pass.
		EXPECT_TRUE(holds(e.faults, row.fault))
		    << "no fault with \"" << row.fault << "\": " << saw;
		// A row that expects a fault ends here; going on would demand that there be no faults at
		// all.
		return;
	}
	// A passing row tolerates no fault, including one about an allowance that had to show and did
	// not, as in nodrain_tail_arrives.
	EXPECT_TRUE(e.faults.empty()) << saw;
	if (row.excused != nullptr) {
		// Having no fault is not enough for these rows: the right allowance must have excused the
		// oddity. Otherwise a walk that overlooked a skip, or excused it for the wrong reason,
		// would pass.
		EXPECT_TRUE(holds(e.notes, row.excused))
		    << "not excused by " << row.excused << ": " << saw;
	}
}

// The empty first argument leaves out the prefix, so the tests are called
// Walks.Judged/capture_clean and so on.
INSTANTIATE_TEST_SUITE_P(, Walks, testing::ValuesIn(walks), row_name<Walk>);

/* The bytes of a file of those pieces, lone samples among them. */
std::string bytes_of(const std::vector<piece> &pieces)
{
	// Gathers the file as the programs would leave it: 8 bytes a frame, left sample first, each
	// sample 32 bits little-endian. S(5, 1) starts with the bytes 6, 0, 0, 0.
	std::string bytes;

	for (const piece &p : pieces) {
		// Handled before frames_of is asked, which would drop the sample. Its 4 bytes are half a
		// frame, so the frames after it start 4 bytes off the grid of those before it; that shift
		// is what the lone-sample rows put before the judge.
		if (p.what == piece::half) {
			// The length is given because the literal holds zero bytes; without it the string
			// would end after the first byte.
			bytes += std::string("\x05\x00\x00\x00", 4);
			continue;
		}
		// One piece at a time, so that lone samples keep their place between the runs of frames.
		for (const frame &f : frames_of({ p })) {
			// The order of the list is the order in the file: left, then right.
			for (uint32_t sample : { f.left, f.right }) {
				// Shifting out the low byte first gives little-endian output on a host of either
				// byte order, as write_signal does.
				for (int b = 0; b < 4; b++)
					bytes += (char)(sample >> (8 * b));
			}
		}
	}
	return bytes;
}

// The name is relative to the case directory and may hold a subdirectory, as "rawcap/facts" does.
// The content is raw bytes, zeros included, which is why it is a std::string and its size counts.
struct file {
	std::string name, content;
};

// Takes the first list by value, so the shared quiet is left as it is and each row gets its own
// copy. The second list comes after it: were a name in both, the later content would be the one
// left on disk, since put truncates the file it opens.
std::vector<file> with(std::vector<file> a, const std::vector<file> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

/* A run that exited 0 and printed nothing. */
const std::vector<file> quiet = { { "status", "0\n" }, { "out", "" },
	{ "err", "" } };

// strace's line for a successful open of the playback device. The playback rows carry it as the
// normal course, while read_error_device_opened uses the same line to earn its fault, as that kind
// must fail before it touches the device.
const std::string opened =
    "openat(AT_FDCWD, \"/dev/snd/pcmC0D0p\", O_RDWR) = 3\n";
// One overrun: a read that failed with EPIPE. It entitles a capture to one skip of at least a
// buffer, so capture_overrun_skips_less_than_the_ring, which skips 1000 frames, still has to fail
// with it.
const std::string overran =
    "ioctl(3, SNDRV_PCM_IOCTL_READI_FRAMES, 0x7ffc) = -1 EPIPE (Broken "
    "pipe)\n";
// A suspend that the driver could resume: the read fails with ESTRPIPE and RESUME returns 0.
// suspend_not_resumed has the first line without the second, and must fail for that.
const std::string resumed =
    "ioctl(3, SNDRV_PCM_IOCTL_READI_FRAMES, 0x7ffc) = -1 ESTRPIPE (Streams "
    "pipe error)\nioctl(3, SNDRV_PCM_IOCTL_RESUME, 0) = 0\n";
// A PREPARE by itself, as at the set-up of a stream, and also the tail or middle of the recoveries
// below. Globals of one source file are initialized from top to bottom, so it has to stay above
// the strings that append it, and all of them above the cases table.
const std::string prepared = "ioctl(3, SNDRV_PCM_IOCTL_PREPARE, 0) = 0\n";
// A suspend on a driver without resume: RESUME gives ENOSYS, and the capture goes on by PREPARE
// and START. The rows put another PREPARE before it, so the trace holds one from before the
// suspend and one that belongs to the recovery.
const std::string refused =
    "ioctl(3, SNDRV_PCM_IOCTL_READI_FRAMES, 0x7ffc) = -1 ESTRPIPE (Streams "
    "pipe error)\nioctl(3, SNDRV_PCM_IOCTL_RESUME, 0) = -1 ENOSYS "
    "(Function not implemented)\n" +
    prepared + "ioctl(3, SNDRV_PCM_IOCTL_START, 0) = 0\n";
// The same recovery for a playback, with a failed write in place of the read and no START after
// the PREPARE. It is also the trace of host_playback_suspend_silence_missed: unlike silence_held
// it shows no delayed write, so the suspend met some other write than that of the silence.
const std::string write_refused =
    "ioctl(3, SNDRV_PCM_IOCTL_WRITEI_FRAMES, 0x7ffc) = -1 ESTRPIPE "
    "(Streams pipe error)\nioctl(3, SNDRV_PCM_IOCTL_RESUME, 0) = -1 ENOSYS "
    "(Function not implemented)\n" +
    prepared;
/* The write of the silence held back, and the suspend met there. */
const std::string silence_held =
    "ioctl(3, SNDRV_PCM_IOCTL_WRITEI_FRAMES, 0x7ffc) = 0\nioctl(3, "
    "SNDRV_PCM_IOCTL_WRITEI_FRAMES, 0x7ffc) (DELAYED) = -1 ESTRPIPE "
    "(Streams pipe error)\nioctl(3, SNDRV_PCM_IOCTL_RESUME, 0) = -1 ENOSYS "
    "(Function not implemented)\n" +
    prepared;

// 44 bytes, the length of the usual WAV header, but with none of its fields filled in.
// host_playback must pass with it, so its verdict cannot rest on a field read from the header. As
// 44 is no multiple of 8, the frames in these files begin half a frame off the 8-byte grid counted
// from the file's start.
const std::string wav_header(44, 'W');
/* What the plays before and after the case's left in the host's file. */
const piece before = S(100000, 1000), after = S(300000, 10);

/* The first bytes of a program of an ELF class, all the sparse judge reads
 * of it. */
std::string elf_head(char elf_class)
{
	// The literal is split because E is a hexadecimal digit: written in one piece, the escape
	// would swallow it and yield something else than 0x7f. The class follows as the fifth byte,
	// where ELF keeps it. sparse_not_elf has a valid class byte there without the magic, and must
	// be refused.
	return std::string("\x7f"
			   "ELF") +
	    elf_class;
}

// One program's facts for the power-cut kind, as lines of key=value. The two that the rows vary
// are strings and not numbers so that a row can write "x" where a number belongs. With cut_ms at
// 10 the row power_cut passes; power_cut_late has 201 and must fail.
std::string facts(const char *first, const char *cut_ms)
{
	return std::string("exit=0\nprinted=0\nfirst=") + first +
	    "\nframes=240000\nold=none\ncut_ms=" + cut_ms + "\n";
}

/* A case directory of a kind and what the checker must say of it: its
 * verdict, a reason or a note its output holds.  "@" at the start of an
 * argument stands for the directory; the far end's signal is there as
 * signal.raw, three seconds of it. */
struct Case {
	// Used twice: as the test's name, and as the NAME given to the checker, which has to come back
	// in the verdict line.
	std::string name;
	// The kind as the command line spells it, not a k_ bit: the checker's own lookup of kinds is
	// part of what these rows test.
	std::string kind;
	// What follows DIR on the command line. Where it is a frame, as the 12000 of the stalls, it is
	// the point asked for; the file "stopped" holds the point reached, 12288, which is the one the
	// skip has to match.
	std::vector<std::string> args = {};
	// All that the case left behind, apart from signal.raw. A missing file and an empty one
	// differ: capture has an empty trace and passes, capture_untraced has none and fails with "no
	// strace output".
	std::vector<file> files = {};
	// Chooses between "ok" and "not ok" only. Either way the checker has to exit 0, because it
	// gave a verdict.
	bool passes = true;
	// Looked for in the whole output and not line by line, so it may span lines:
	// host_playback_notes_of_the_guest fixes that the guest's note directly follows the verdict.
	// Null leaves the verdict as the only demand.
	const char *says = nullptr;
};

// The numbers in a row depend on one another. In host_playback_suspend the play starts at signal
// frame 200000 ("first") and is 384000 bytes long ("size"), which at 8 bytes a frame is 48000
// frames; the stop at 26624 is therefore signal frame 226624, where the recording goes on after
// S(200000, 25000), 1624 frames short. The frames around it belong to other plays and must not be
// judged with it. Changing one of these means working out the others again.
const Case cases[] = {
	{ .name = "capture",
	    .kind = "capture",
	    .args = { "@signal.raw" },
	    .files = with(quiet,
		{ { "trace", "" },
		    { "audio.raw", bytes_of({ S(s0, 48000) }) } }),
	    .says = "# captured: first 3072" },
	{ .name = "capture_overrun_skips_less_than_the_ring",
	    .kind = "capture",
	    .args = { "@signal.raw" },
	    .files = with(quiet,
		{ { "trace", overran },
		    { "audio.raw",
			bytes_of({ S(s0, 10000), S(s0 + 11000, 38000) }) } }),
	    .passes = false,
	    .says = "skip of 1000" },
	{ .name = "capture_lead_of_half_a_second",
	    .kind = "capture",
	    .args = { "@signal.raw" },
	    .files = with(quiet,
		{ { "trace", "" },
		    { "audio.raw", bytes_of({ Z(24000), S(s0, 24000) }) } }),
	    .passes = false,
	    .says = "lead of 24000" },
	{ .name = "capture_untraced",
	    .kind = "capture",
	    .args = { "@signal.raw" },
	    .files = with(quiet,
		{ { "audio.raw", bytes_of({ S(s0, 48000) }) } }),
	    .passes = false,
	    .says = "no strace output" },
	{ .name = "capture_short",
	    .kind = "capture",
	    .args = { "@signal.raw" },
	    .files = with(quiet,
		{ { "trace", "" }, { "audio.raw", bytes_of({ S(s0, 100) }) } }),
	    .passes = false,
	    .says = "audio.raw has 800 bytes" },
	{ .name = "capture_printed",
	    .kind = "capture",
	    .args = { "@signal.raw" },
	    .files = { { "status", "0\n" }, { "out", "" },
		{ "err", "error: x\n" }, { "trace", "" },
		{ "audio.raw", bytes_of({ S(s0, 48000) }) } },
	    .passes = false,
	    .says = "stderr: error: x" },
	{ .name = "own_timer_repeat_cut_off",
	    .kind = "capture-own-timer",
	    .args = { "@signal.raw" },
	    .files = with(quiet,
		{ { "trace", "" },
		    { "audio.raw",
			bytes_of({ S(s0, 40000), S(s0 + 42048, 7000),
			    S(s0 + 47000, 1000) }) } }),
	    .says = "# wrap-caught-up excused 1" },
	{ .name = "own_timer_repeat_without_a_skip",
	    .kind = "capture-own-timer",
	    .args = { "@signal.raw" },
	    .files = with(quiet,
		{ { "trace", "" },
		    { "audio.raw",
			bytes_of({ S(s0, 40000), S(s0 + 37952, 2048),
			    S(s0 + 40000, 5952) }) } }),
	    .passes = false,
	    .says = "stale run of 2048" },
	{ .name = "stall",
	    .kind = "capture-stall",
	    .args = { "@signal.raw", "12000" },
	    .files = with(quiet,
		{ { "stopped", "12288\n" },
		    { "audio.raw",
			bytes_of({ S(s0, 12288), S(s0 + 21504, 35712) }) } }),
	    .says = "# held-off excused 1" },
	{ .name = "stall_and_a_skip_elsewhere",
	    .kind = "capture-stall",
	    .args = { "@signal.raw", "12000" },
	    .files = with(quiet,
		{ { "stopped", "12288\n" },
		    { "audio.raw",
			bytes_of({ S(s0, 12288), S(s0 + 21504, 10000),
			    S(s0 + 32004, 25712) }) } }),
	    .passes = false,
	    .says = "skip of 500" },
	{ .name = "stall_stopped_no_frame",
	    .kind = "capture-stall",
	    .args = { "@signal.raw", "12000" },
	    .files = with(quiet,
		{ { "stopped", "abc\n" },
		    { "audio.raw", bytes_of({ S(s0, 48000) }) } }),
	    .passes = false,
	    .says = "stopped: not a frame" },
	{ .name = "stall_missed",
	    .kind = "capture-stall",
	    .args = { "@signal.raw", "12000" },
	    .files = with(quiet,
		{ { "stopped", "" },
		    { "audio.raw", bytes_of({ S(s0, 48000) }) } }),
	    .passes = false,
	    .says = "finished before frame 12000" },
	{ .name = "suspend",
	    .kind = "capture-suspend",
	    .args = { "@signal.raw", "24000" },
	    .files = with(quiet,
		{ { "trace", resumed }, { "stopped", "24576\n" },
		    { "audio.raw", bytes_of({ S(s0, 48000) }) } }),
	    .says = "# suspended at frame 24576" },
	{ .name = "suspend_skip_elsewhere",
	    .kind = "capture-suspend",
	    .args = { "@signal.raw", "24000" },
	    .files = with(quiet,
		{ { "trace", resumed }, { "stopped", "24576\n" },
		    { "audio.raw",
			bytes_of({ S(s0, 5000), S(s0 + 5100, 43000) }) } }),
	    .passes = false,
	    .says = "skip of 100" },
	{ .name = "suspend_not_resumed",
	    .kind = "capture-suspend",
	    .args = { "@signal.raw", "24000" },
	    .files = with(quiet,
		{ { "trace",
		      "ioctl(3, SNDRV_PCM_IOCTL_READI_FRAMES, 0x7ffc) = -1 "
		      "ESTRPIPE (Streams pipe error)\n" },
		    { "stopped", "24576\n" },
		    { "audio.raw", bytes_of({ S(s0, 48000) }) } }),
	    .passes = false,
	    .says = "never resumed the suspended stream" },
	{ .name = "playback",
	    .kind = "playback",
	    .files = with(quiet,
		{ { "trace", opened },
		    { "audio.raw", bytes_of({ S(0, 48000) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 48000), Z(2048) }) } }) },
	{ .name = "playback_drain_damaged",
	    .kind = "playback",
	    .files = with(quiet,
		{ { "trace", opened },
		    { "audio.raw", bytes_of({ S(0, 48000) }) + "abc" },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 47104), Z(500), S(47604, 396),
			    Z(2048) }) } }),
	    .says = "# drain-damage excused 1" },
	{ .name = "playback_frame_lost",
	    .kind = "playback",
	    .files = with(quiet,
		{ { "trace", opened },
		    { "audio.raw", bytes_of({ S(0, 48000) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 100), S(101, 47899),
			    Z(2048) }) } }),
	    .passes = false,
	    .says = "skip of 1" },
	{ .name = "playback_under_a_frame",
	    .kind = "playback",
	    .files = with(quiet,
		{ { "trace", opened }, { "audio.raw", "1234567" },
		    { "capture.raw", bytes_of({ Z(4096) }) } }) },
	{ .name = "playback_not_the_signal",
	    .kind = "playback",
	    .files = with(quiet,
		{ { "trace", opened }, { "audio.raw", bytes_of({ S(5, 10) }) },
		    { "capture.raw", bytes_of({ Z(4096), S(5, 10) }) } }),
	    .passes = false,
	    .says = "audio.raw is not the signal" },
	{ .name = "nodrain",
	    .kind = "nodrain",
	    .files = with(quiet,
		{ { "audio.raw", bytes_of({ S(0, 48128) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 46080), Z(4096) }) } }),
	    .says = "# undrained-tail excused 1" },
	{ .name = "nodrain_drained",
	    .kind = "nodrain",
	    .files = with(quiet,
		{ { "audio.raw", bytes_of({ S(0, 48128) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 48128), Z(4096) }) } }),
	    .passes = false,
	    .says = "undrained-tail must show" },
	{ .name = "busy",
	    .kind = "busy",
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err", std::string(err_failed_to_open_pcm.format) + "\n" },
		{ "audio.raw", "earlier recording\n" },
		{ "reference", "earlier recording\n" } } },
	{ .name = "busy_changed",
	    .kind = "busy",
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err", std::string(err_failed_to_open_pcm.format) + "\n" },
		{ "audio.raw", "a new recording\n" },
		{ "reference", "earlier recording\n" } },
	    .passes = false,
	    .says = "audio.raw changed" },
	{ .name = "read_error",
	    .kind = "read-error",
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err", "failed to read 'audio.raw': Invalid argument\n" },
		{ "trace",
		    "openat(AT_FDCWD, \"audio.raw\", O_RDONLY) = 3\n" } } },
	{ .name = "read_error_device_opened",
	    .kind = "read-error",
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err", "failed to read 'audio.raw': Invalid argument\n" },
		{ "trace", opened } },
	    .passes = false,
	    .says = "opened the device" },
	{ .name = "play_stall",
	    .kind = "playback-stall",
	    .args = { "12000" },
	    .files = with(quiet,
		{ { "stopped", "14336\n" },
		    { "audio.raw", bytes_of({ S(0, 48128) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 14336), Z(9600),
			    S(14336, 33792), Z(2048) }) } }),
	    .says = "# underrun-silence excused 1" },
	{ .name = "play_stall_every_period_twice",
	    .kind = "playback-stall",
	    .args = { "12000" },
	    .files = with(quiet,
		{ { "stopped", "14336\n" },
		    { "audio.raw", bytes_of({ S(0, 48128) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 1024), S(0, 1024),
			    S(1024, 1024), S(1024, 1024), S(2048, 46080),
			    Z(2048) }) } }),
	    .passes = false,
	    .says = "stale run of 1024" },
	{ .name = "play_suspend",
	    .kind = "playback-suspend",
	    .args = { "24000" },
	    .files = with(quiet,
		{ { "trace", opened + resumed }, { "stopped", "26624\n" },
		    { "audio.raw", bytes_of({ S(0, 48128) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 48128), Z(2048) }) } }) },
	{ .name = "play_suspend_write_retried_whole",
	    .kind = "playback-suspend",
	    .args = { "24000" },
	    .files = with(quiet,
		{ { "trace", opened + resumed }, { "stopped", "26624\n" },
		    { "audio.raw", bytes_of({ S(0, 48128) }) },
		    { "capture.raw",
			bytes_of({ Z(4096), S(0, 26624), S(24576, 2048),
			    S(26624, 21504), Z(2048) }) } }),
	    .passes = false,
	    .says = "stale run of 2048" },
	{ .name = "sparse_64_bit",
	    .kind = "sparse",
	    .args = { "2147483648", "@rawplay" },
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err", "failed to allocate frames\n" },
		{ "trace", "openat(AT_FDCWD, \"audio.raw\", O_RDONLY) = 3\n" },
		{ "rawplay", elf_head(ELFCLASS64) } } },
	/* A 32-bit program: the C library's ftell refuses the size, or the
	 * kernel the open of a file larger than a 32-bit offset. */
	{ .name = "sparse_32_bit",
	    .kind = "sparse",
	    .args = { "2147483648", "@rawplay" },
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err",
		    "failed to get file size of 'audio.raw': Value too large "
		    "for defined data type\n" },
		{ "trace", "openat(AT_FDCWD, \"audio.raw\", O_RDONLY) = 3\n" },
		{ "rawplay", elf_head(ELFCLASS32) } } },
	{ .name = "sparse_32_bit_open_refused",
	    .kind = "sparse",
	    .args = { "4294967296", "@rawplay" },
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err",
		    "failed to open 'audio.raw' for reading: Value too large "
		    "for defined data type\n" },
		{ "trace",
		    "openat(AT_FDCWD, \"audio.raw\", O_RDONLY) = -1 EOVERFLOW "
		    "(Value too large for defined data type)\n" },
		{ "rawplay", elf_head(ELFCLASS32) } },
	    .says = "the kernel refused the open" },
	{ .name = "sparse_not_elf",
	    .kind = "sparse",
	    .args = { "2147483648", "@rawplay" },
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err", "failed to allocate frames\n" },
		{ "trace", "openat(AT_FDCWD, \"audio.raw\", O_RDONLY) = 3\n" },
		/* A 64-bit class where ELF has it, without ELF's magic. */
		{ "rawplay", std::string("#!/b") + char(ELFCLASS64) } },
	    .passes = false,
	    .says = "not a 32-bit or 64-bit ELF file" },
	{ .name = "sparse_size_no_number",
	    .kind = "sparse",
	    .args = { "2G", "@rawplay" },
	    .files = { { "status", "1\n" }, { "out", "" },
		{ "err", "failed to allocate frames\n" },
		{ "trace", "openat(AT_FDCWD, \"audio.raw\", O_RDONLY) = 3\n" },
		{ "rawplay", elf_head(ELFCLASS64) } },
	    .passes = false,
	    .says = "not a size: 2G" },
	{ .name = "host_capture",
	    .kind = "host-capture",
	    .files = with(quiet,
		{ { "trace", "" },
		    { "audio.raw",
			bytes_of({ S(0, 10000), S(10480, 38000) }) } }),
	    .says = "# qemu-late excused 1" },
	{ .name = "host_capture_status",
	    .kind = "host-capture",
	    .files = with(quiet,
		{ { "trace", "" },
		    { "audio.raw",
			bytes_of({ S(0, 10000), T(1), S(10000, 37999) }) } }),
	    .passes = false,
	    .says = "frames of no signal of 1" },
	{ .name = "host_capture_suspend",
	    .kind = "host-capture-suspend",
	    .args = { "9600" },
	    .files = with(quiet,
		{ { "trace", prepared + refused }, { "stopped", "10240\n" },
		    { "audio.raw",
			bytes_of({ S(0, 10240), T(1), S(10720, 768),
			    S(11232, 256), S(11744, 36735) }) } }),
	    .says = "# virtio-reread excused 1" },
	{ .name = "host_capture_suspend_jump_before_it",
	    .kind = "host-capture-suspend",
	    .args = { "9600" },
	    .files = with(quiet,
		{ { "trace", prepared + refused }, { "stopped", "10240\n" },
		    { "audio.raw",
			bytes_of({ S(0, 5000), S(7000, 43000) }) } }),
	    .passes = false,
	    .says = "skip of 2000" },
	{ .name = "host_playback",
	    .kind = "host-playback",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, Z(128), S(200000, 48000), Z(128),
				after }) } }) },
	{ .name = "host_playback_notes_of_the_guest",
	    .kind = "host-playback",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "notes", "# attempt 1 missed its point\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, S(200000, 48000), after }) } }),
	    .says = "ok 7 host_playback_notes_of_the_guest\n# attempt 1 missed "
		    "its point\n" },
	{ .name = "host_playback_noise_before_its_first_frame",
	    .kind = "host-playback",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, N(1024), S(200000, 48000),
				after }) } }),
	    .passes = false,
	    .says = "lone sample" },
	{ .name = "host_playback_under_a_frame",
	    .kind = "host-playback",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened }, { "first", "200000\n" },
		    { "size", "7\n" },
		    { "host.wav",
			wav_header + bytes_of({ before, Z(128), after }) } }) },
	{ .name = "host_playback_under_a_frame_noise",
	    .kind = "host-playback",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened }, { "first", "200000\n" },
		    { "size", "7\n" },
		    { "host.wav",
			wav_header + bytes_of({ before, N(1024), after }) } }),
	    .passes = false,
	    .says = "lone sample" },
	{ .name = "host_playback_lone_sample",
	    .kind = "host-playback",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, S(200000, 100), H(),
				S(200100, 47900), after }) } }),
	    .passes = false,
	    .says = "lone sample of 1" },
	{ .name = "host_playback_size_negative",
	    .kind = "host-playback",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened }, { "first", "200000\n" },
		    { "size", "-8\n" },
		    { "host.wav", wav_header + bytes_of({ before }) } }),
	    .passes = false,
	    .says = "size: not a number" },
	{ .name = "host_playback_suspend",
	    .kind = "host-playback-suspend",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened + prepared + write_refused },
		    { "stopped", "26624\n" }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, S(200000, 25000), H(),
				S(226624, 21376), Z(128), after }) } }),
	    .says = "# virtio-lone-sample excused 1" },
	{ .name = "host_playback_suspend_two_lone_samples",
	    .kind = "host-playback-suspend",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened + prepared + write_refused },
		    { "stopped", "26624\n" }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, S(200000, 25000), H(),
				S(226624, 1000), H(), S(227624, 20376), Z(128),
				after }) } }),
	    .passes = false,
	    .says = "lone sample of 1" },
	{ .name = "host_playback_suspend_tail_lost_mid_stream",
	    .kind = "host-playback-suspend",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened + prepared + write_refused },
		    { "stopped", "26624\n" }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, S(200000, 46000), Z(128),
				after }) } }),
	    .passes = false,
	    .says = "skip of 2000" },
	{ .name = "host_playback_suspend_silence",
	    .kind = "host-playback-suspend-silence",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened + prepared + silence_held },
		    { "stopped", "48000\n" }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, S(200000, 46400), Z(1024),
				after }) } }),
	    .says = "# virtio-prepare-drop excused 1" },
	{ .name = "host_playback_suspend_silence_missed",
	    .kind = "host-playback-suspend-silence",
	    .args = { "@host.wav" },
	    .files = with(quiet,
		{ { "trace", opened + prepared + write_refused },
		    { "stopped", "48000\n" }, { "first", "200000\n" },
		    { "size", "384000\n" },
		    { "host.wav",
			wav_header +
			    bytes_of({ before, S(200000, 46400), Z(1024),
				after }) } }),
	    .passes = false,
	    .says = "the suspend did not meet the write of the silence" },
	{ .name = "power_cut",
	    .kind = "power-cut",
	    .files = { { "rawcap/facts", facts("0", "10") },
		{ "rawcap/audio.raw", bytes_of({ S(s0, 48000) }) },
		{ "arecord/facts", facts("0", "10") },
		{ "arecord/audio.raw", "" } },
	    .says = "# arecord: exit 0, the power cut 10 ms later; after it: "
		    "an empty audio.raw" },
	{ .name = "power_cut_lead_of_half_a_second",
	    .kind = "power-cut",
	    .files = { { "rawcap/facts", facts("0", "10") },
		{ "rawcap/audio.raw", bytes_of({ Z(24000), S(s0, 24000) }) },
		{ "arecord/facts", facts("0", "10") },
		{ "arecord/audio.raw", "" } },
	    .passes = false,
	    .says = "after the cut: not the new capture" },
	{ .name = "power_cut_late",
	    .kind = "power-cut",
	    .files = { { "rawcap/facts", facts("0", "201") },
		{ "rawcap/audio.raw", bytes_of({ S(s0, 48000) }) },
		{ "arecord/facts", facts("0", "10") },
		{ "arecord/audio.raw", "" } },
	    .passes = false,
	    .says = "the power cut 201 ms after the exit" },
	{ .name = "power_cut_facts_no_number",
	    .kind = "power-cut",
	    .files = { { "rawcap/facts", facts("x", "10") },
		{ "rawcap/audio.raw", bytes_of({ S(s0, 48000) }) },
		{ "arecord/facts", facts("0", "10") },
		{ "arecord/audio.raw", "" } },
	    .passes = false,
	    .says = "first in the facts of its cut: not a number" },
};

/* A scratch directory of the test's own, removed with it. */
class Scratch {
public:
	// Cannot report a failure itself, as GoogleTest's ASSERT macros do not work in a constructor.
	// It leaves path empty instead, and each test has to check that before it uses the directory.
	Scratch()
	{
		// TMPDIR counts only if it is set and not empty; an empty one would otherwise put the
		// directory in the root.
		const char *tmp = getenv("TMPDIR");
		std::string pattern = std::string(tmp != nullptr &&
						  *tmp != '\0' ?
					      tmp :
					      "/tmp") +
		    "/judge.XXXXXX";
		// mkdtemp writes the name it chose over the six X, so it needs a writable copy that ends
		// in a zero byte, which the vector's range from the string does not include.
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		if (mkdtemp(name.data()) != nullptr)
			path = name.data();
	}
	// Runs too when an ASSERT leaves the test body early, so a failed row leaves nothing behind.
	// An empty path means that no directory was made.
	~Scratch()
	{
		if (!path.empty())
			std::filesystem::remove_all(path);
	}
	// Without a slash at its end, so users add "/" before a name. Empty if the directory could not
	// be made.
	std::string path;
};

struct ran {
	// The checker's exit status if it ended by itself, 128 if a signal ended it, 127 if it could
	// not be started, and -1 if there was no child or waiting for it failed. None of the last
	// three equals the 0, or the 2, that the tests ask for.
	int status;
	// What the checker wrote to stdout and stderr, kept apart because the verdict belongs in the
	// first and the usage in the second.
	std::string out, err;
};

/* The checker with these arguments, its output in DIR. */
ran check(const std::string &dir, const std::vector<std::string> &args)
{
	// Runs the built checker as a process of its own, so its argument handling, exit status and
	// output streams are tested as guest-tests meets them. The output goes through files and not
	// pipes: the parent can simply wait for the end, and a long output cannot block the child.
	std::vector<char *> argv;
	// The callers pass the scratch directory and not the case directory in it, so these two files
	// do not turn up among those the checker judges.
	std::string out = dir + "/check.out", err = dir + "/check.err";
	ran r = { -1, "", "" };
	int status;

	// execv takes pointers to non-const characters for historical reasons but does not change
	// them, which makes the casts here and below harmless. The pointers refer to the strings in
	// args, which outlive the call, so nothing is copied.
	argv.push_back(const_cast<char *>(GUEST_CHECK));
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	// execv finds the end of the arguments by this null pointer.
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		// Redirected in the child alone, so the test's own output stays where it was. The new
		// program inherits both descriptors.
		if (freopen(out.c_str(), "w", stdout) == nullptr ||
		    freopen(err.c_str(), "w", stderr) == nullptr)
			_exit(127);
		// Returns only if it failed. The child then leaves by _exit, because exit would run the
		// test program's exit handlers and flush its copied buffers a second time.
		execv(GUEST_CHECK, argv.data());
		_exit(127);
	}
	// Without a child, or without its status, there is nothing to decode; r still holds the -1
	// that fails any comparison of the tests.
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return r;
	// WEXITSTATUS means something only after a normal exit, so a crash of the checker gets a
	// number of its own and is not mistaken for a verdict.
	r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
	// Read only after waitpid: by then the child has ended and all it wrote is in the files.
	slurp(out, r.out);
	slurp(err, r.err);
	return r;
}

// Makes one file of a case with just these bytes, replacing an earlier one of that name. False if
// it could not be opened, written in full or closed.
bool put(const std::string &path, const std::string &content)
{
	// For names such as "rawcap/facts", whose directory is not there yet. Directories that exist
	// already are no error.
	std::filesystem::create_directories(std::filesystem::path(path)
		.parent_path());
	FILE *f = fopen(path.c_str(), "wb");
	// Empty content works as well: fwrite then returns 0, which equals the size, and the empty
	// file is there, as the rows with an empty trace need.
	bool written = f != nullptr &&
	    fwrite(content.data(), 1, content.size(), f) == content.size();
	// fclose stands before written so that the file is closed after a short write too. Its result
	// counts because buffered data may fail to reach the disk only then.
	return f != nullptr && fclose(f) == 0 && written;
}

// Carries no state; each row builds its directory in the test body, so rows do not see one
// another's files and can run in any order.
class Cases : public testing::TestWithParam<Case> {};

// Builds the directory a guest case would leave, runs the checker on it as a process and reads its
// TAP. The frame walk's bounds are tested in Walks.Judged; here it matters that the right files
// are read, that each kind applies its own rules, and that verdict, reasons and notes come out in
// the right form and order.
TEST_P(Cases, Judged)
{
	const Case &row = GetParam();
	Scratch scratch;
	std::string dir = scratch.path + "/case";
	// N, NAME, KIND and DIR in the order the checker takes them, the row's own arguments following
	// further down. The 7 is arbitrary, but it returns in the verdict line, so the expectation
	// below and the text in host_playback_notes_of_the_guest depend on it.
	std::vector<std::string> args = { "7", row.name, row.kind, dir };

	// Must come before the first use of dir, which would be "/case" in the root if no scratch
	// directory had been made.
	ASSERT_FALSE(scratch.path.empty());
	ASSERT_TRUE(std::filesystem::create_directory(dir));
	// Written for every row, whether its kind reads it or not: 144000 frames from frame 0, or
	// 1152000 bytes. It comes before the row's files, so a row could replace it with one of its
	// own.
	ASSERT_TRUE(write_signal((dir + "/signal.raw").c_str(), 0, far_signal));
	for (const file &f : row.files)
		ASSERT_TRUE(put(dir + "/" + f.name, f.content)) << f.name;
	/* The reference keeps audio.raw's time, as guest-tests' cp -p. */
	struct stat st;
	// Not every row has an audio.raw: the host playbacks and the power cuts have none at this
	// place, and there is then no time to copy.
	if (stat((dir + "/audio.raw").c_str(), &st) == 0) {
		// Access time first, then modification time, the order utimensat expects.
		struct timespec times[2] = { st.st_atim, st.st_mtim };
		// The result is not checked because only the busy rows have a reference; for the others
		// the call finds no file and changes nothing. In busy_changed both files thus bear the
		// same time, and the contents are what differs.
		utimensat(AT_FDCWD, (dir + "/reference").c_str(), times, 0);
	}
	// "@signal.raw" becomes the full path in the case directory; anything else, such as "12000" or
	// the malformed "2G", goes through untouched.
	for (const std::string &a : row.args)
		args.push_back(a[0] == '@' ? dir + "/" + a.substr(1) : a);
	ran r = check(scratch.path, args);
	// 0 is demanded of the rows that must fail as well, since "not ok" is a verdict too. A 2 here
	// means that the checker refused the kind or its arguments, and its stderr then says so.
	ASSERT_EQ(r.status, 0) << r.err;
	std::vector<std::string> lines = lines_of(r.out);
	// Without this, an empty output would make the look at lines[0] below read past the end.
	ASSERT_FALSE(lines.empty());
	/* The verdict first, every note after it. */
	EXPECT_EQ(lines[0], (row.passes ? "ok 7 " : "not ok 7 ") + row.name)
	    << r.out;
	// Any line after the first must be a TAP comment. A second verdict, or a reason that broke
	// over a line without its "# ", would upset a reader of the TAP and fails the row here.
	for (size_t i = 1; i < lines.size(); i++)
		EXPECT_EQ(lines[i].substr(0, 2), "# ") << r.out;
	if (row.says != nullptr) {
		// Searched in the entire output, the verdict line included, and shown in full if it is not
		// found.
		EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
	}
}

// The tests are called Cases.Judged/ and the row's name; the name also appears in the checker's
// verdict, so the two can be matched in a log.
INSTANTIATE_TEST_SUITE_P(, Cases, testing::ValuesIn(cases), row_name<Case>);

/* Arguments the checker cannot work with: the usage and status 2, and
 * no file written. */
struct Refusal {
	// Only the test's name; unlike a case's name it is not given to the checker.
	std::string name;
	// The whole command line after the program's name, so a row can be wrong in any place, the
	// number of arguments included. "@" at the start of one stands for the scratch directory here,
	// and "@" alone for the directory itself.
	std::vector<std::string> args;
};

// Each row is wrong in one way. gen_past_the_last_frame has two valid numbers whose sum is not:
// 4294967290 + 10 is 4294967300, past the limit of 4294967295 under which each left sample is
// distinct. kinds_with_an_argument matches no form of the command, and falls through to the check
// that a case has at least four arguments.
const Refusal refusals[] = {
	{ .name = "gen_negative", .args = { "gen", "-1", "@out.raw" } },
	{ .name = "gen_no_number", .args = { "gen", "abc", "@out.raw" } },
	{ .name = "gen_first_no_number",
	    .args = { "gen", "10", "@out.raw", "x" } },
	{ .name = "gen_past_the_last_frame",
	    .args = { "gen", "10", "@out.raw", "4294967290" } },
	{ .name = "case_number_no_number",
	    .args = { "x", "name", "capture", "@", "@signal.raw" } },
	{ .name = "case_number_zero",
	    .args = { "0", "name", "capture", "@", "@signal.raw" } },
	{ .name = "kind_unknown", .args = { "1", "name", "nothing", "@" } },
	{ .name = "kind_missing_argument",
	    .args = { "1", "name", "capture", "@" } },
	{ .name = "too_few", .args = { "1", "name" } },
	{ .name = "kinds_with_an_argument", .args = { "kinds", "capture" } },
};

// Carries no state, like the other two; it only ties the refusals table to its test.
class Refusals : public testing::TestWithParam<Refusal> {};

// Runs the checker on each bad command line and demands all the signs of a refusal together: the
// status, the usage on stderr, a silent stdout and no file.
TEST_P(Refusals, Refused)
{
	const Refusal &row = GetParam();
	Scratch scratch;
	std::vector<std::string> args;

	ASSERT_FALSE(scratch.path.empty());
	args.reserve(row.args.size());
	// The directory exists but is empty, so a row's "@signal.raw" names a file that is not there.
	// The refusal has to come from the arguments themselves.
	for (const std::string &a : row.args)
		args.push_back(a[0] == '@' ? scratch.path + "/" + a.substr(1) :
					     a);
	ran r = check(scratch.path, args);
	// Exactly 2, since other failures have other numbers: 1 is a signal that could not be written,
	// 127 a checker that could not be started.
	EXPECT_EQ(r.status, 2) << r.out << r.err;
	// A refusal must not print anything that a reader of the TAP could take for a verdict.
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err.find("usage: check"), std::string::npos) << r.err;
	// Matters for the gen rows, which name this file: the numbers have to be judged before the
	// file is opened, or a refused call would leave an empty one or wipe out an earlier one.
	EXPECT_FALSE(std::filesystem::exists(scratch.path + "/out.raw"));
}

// Named like the other two tables' tests, Refusals.Refused/ and the row's name.
INSTANTIATE_TEST_SUITE_P(, Refusals, testing::ValuesIn(refusals),
    row_name<Refusal>);

/* The signal as the far ends play it: frame FIRST on, little-endian. */
TEST(Signal, Written)
{
	// Goes through the checker's command line and not write_signal directly, so the order of
	// COUNT, FILE and FIRST is tested along with the bytes.
	Scratch scratch;
	std::string bytes;

	ASSERT_FALSE(scratch.path.empty());
	// Three frames from frame 5 on. A start other than 0 shows that FIRST is used, and a count
	// that differs from it would show up if the two were swapped.
	ran r = check(scratch.path,
	    { "gen", "3", scratch.path + "/s.raw", "5" });
	ASSERT_EQ(r.status, 0) << r.err;
	ASSERT_TRUE(slurp(scratch.path + "/s.raw", bytes));
	// Compares all 24 bytes with the encoding made by bytes_of. Both sides take their samples from
	// signal_frame, so this proves the layout and the range of frames but not the values
	// themselves.
	EXPECT_EQ(bytes, bytes_of({ S(5, 3) }));
	// Fixes the value that the comparison above cannot: the left sample of frame 5 is 6, its low
	// byte first. The right sample is taken from the output itself, so this line says nothing
	// about it.
	EXPECT_EQ(bytes.substr(0, 8),
	    std::string("\x06\0\0\0", 4) + bytes.substr(4, 4));
}

} // namespace
