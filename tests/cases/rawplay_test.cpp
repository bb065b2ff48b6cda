// SPDX-License-Identifier: MIT
/* rawplay: audio.raw whole through the card and drained, or a failure that
 * for anything wrong with the file leaves the card alone. */
#include "harness.h"

#include <filesystem>
#include <optional>

#include "../vcard/tables.h"

namespace {

using ::operator<<;

/* What rawplay writes for a file of n frames: all of them, then silence
 * up to the end of the period they end in. */
constexpr unsigned padded(unsigned n)
{
	return (n + request_period_size - 1) / request_period_size *
	    request_period_size;
}

/* The silence that completes the last period of a ring that has taken n
 * frames since it was last prepared. */
constexpr unsigned completing(unsigned n)
{
	return padded(n) - n;
}

struct Arguments {
	std::string name;
	std::vector<std::string> args = {};
};

/* Options other players take, and a word that could pass for a file. */
const Arguments arguments[] = {
	{ .name = "no_arguments" },
	{ .name = "arguments_ignored",
	    .args = { "-D", "hw:1,0", "-r", "8000", "--help", "x.raw" } },
};

using RoundTrip = WithScratch<Arguments>;

TEST_P(RoundTrip, PlaysWhatWasCaptured)
{
	const Arguments &a = GetParam();
	Result cap = dir.run(rawcap_path(), { .capture_file = true }, a.args);
	expect_exit(cap, 0);
	EXPECT_EQ(cap.out, "");
	EXPECT_EQ(cap.err, "");
	std::string captured = read_file(dir.audio());
	ASSERT_TRUE(same_bytes(captured,
	    capture_frames_file().substr(0, 384000)));

	size_t skip = dir.log().size();
	Result play = dir.run(rawplay_path(), {}, a.args);
	auto all = dir.log();
	std::vector<std::string> log(all.begin() + (std::ptrdiff_t)skip,
	    all.end());

	expect_exit(play, 0);
	EXPECT_EQ(play.out, "");
	EXPECT_EQ(play.err, "");
	EXPECT_TRUE(same_bytes(read_file(dir.playback()),
	    captured + std::string((size_t)(padded(48000) - 48000) * 8, '\0')));
	expect_stream_setup(log, 'p');
	EXPECT_TRUE(has_line(log, "drain")) << joined(log);
	EXPECT_EQ(log.empty() ? "" : log.back(), "close played=48128 dropped=0")
	    << joined(log);

	std::vector<std::string> left;
	for (const auto &e : std::filesystem::directory_iterator(
		 std::filesystem::path(dir.audio()).parent_path()))
		left.push_back(e.path().filename());
	EXPECT_EQ(left, std::vector<std::string>{ "audio.raw" });
}

INSTANTIATE_TEST_SUITE_P(, RoundTrip, testing::ValuesIn(arguments),
    row_name<Arguments>);

/* Frames of the file that never reach the speaker: from, and how many. */
struct Lost {
	unsigned from, frames;
};

struct Playback {
	std::string name;
	off_t size;
	const char *fault = nullptr;
	unsigned frames; /* of the file, written */
	/* Frames of silence after them; -1: what completes their last
	 * period, as when the stream was not prepared again. */
	int silence = -1;
	/* The writes the card must have logged; none given (and no
	 * sequence): all frames in one call. */
	std::vector<std::string> writes = {};
	Lost lost = { 0, 0 }; /* dropped by the card */
	/* Lines the card must have logged one after the other. */
	std::vector<std::string> sequence = {};
};

/* A stream prepared again at frame `at` of the second drops the buffer's
 * worth queued before it. */
Lost queued_before(unsigned at)
{
	return { .from = at - request_buffer_size,
		.frames = request_buffer_size };
}

/* What is still queued once the drain has played 1000 frames. */
constexpr unsigned drain_rest = request_buffer_size - 1000;

/* The card's log line for a playback closed with these counts. */
std::string closed(unsigned played, unsigned dropped)
{
	return "close played=" + std::to_string(played) +
	    " dropped=" + std::to_string(dropped);
}

/* The silence a row's playback ends in. */
unsigned silence_of(const Playback &p)
{
	return p.silence < 0 ? completing(p.frames) : (unsigned)p.silence;
}

/* The first n frames of the file and the silence after them, those lost
 * left out. */
std::string heard(unsigned n, unsigned silence, Lost lost)
{
	std::string all = distinct_frames((size_t)n * 8);

	all.append((size_t)silence * 8, '\0');
	return all.erase((size_t)lost.from * 8, (size_t)lost.frames * 8);
}

std::vector<Playback> playbacks()
{
	std::vector<Playback> rows = {
		/* Bytes short of a whole frame are left over. */
		{ .name = "three_bytes_over", .size = 384003, .frames = 48000 },
		{ .name = "underrun_recovered",
		    .size = 384000,
		    .fault = "xrun",
		    .frames = 48000 },
		/* The underrun played what was queued: the rest goes on from
		 * where the device stopped, in a ring prepared again, whose
		 * last period the silence completes. */
		{ .name = "underrun_mid_second",
		    .size = 384000,
		    .fault = "xrun_at=24000",
		    .frames = 48000,
		    .silence = completing(24000),
		    .writes = { "writei asked=48000 result=24000",
			"writei asked=24000 result=-EPIPE",
			"writei asked=24000 result=24000" } },
		/* Too few frames left to start the stream: the silence
		 * after them does. */
		{ .name = "underrun_in_last_period",
		    .size = 384000,
		    .fault = "xrun_at=47104",
		    .frames = 48000,
		    .sequence = { "writei asked=896 result=-EPIPE", "prepare",
			"writei asked=896 result=896", "start",
			"writei asked=128 result=128", "drain" } },
		/* Progress in between: each underrun is a new one. */
		{ .name = "underruns_repeated",
		    .size = 384000,
		    .fault = "xrun_every=10000",
		    .frames = 48000,
		    .silence = completing(8000),
		    .writes = { "writei asked=48000 result=10000",
			"writei asked=38000 result=10000",
			"writei asked=28000 result=10000",
			"writei asked=18000 result=10000",
			"writei asked=8000 result=8000" } },
		{ .name = "partial_writes",
		    .size = 384000,
		    .fault = "chunk=1000",
		    .frames = 48000,
		    .writes = { "writei asked=48000 result=1000",
			"writei asked=47000 result=1000",
			"writei asked=1000 result=1000" } },
		/* A file that measures more than it reads: what was read is
		 * played, nothing past it. */
		{ .name = "file_reads_short",
		    .size = 384000,
		    .fault = "read_short=8000",
		    .frames = 1000 },
		/* Resumed, the frames queued at the suspend play on, and
		 * the rest after them. */
		{ .name = "suspended_mid_second",
		    .size = 384000,
		    .fault = "suspend_at=24000",
		    .frames = 48000,
		    .sequence = { "fault suspend_at", "suspend",
			"writei asked=48000 result=24000",
			"writei asked=24000 result=-ESTRPIPE", "resume",
			"writei asked=24000 result=24000" } },
		{ .name = "suspended_in_last_period",
		    .size = 384000,
		    .fault = "suspend_at=47104",
		    .frames = 48000,
		    .sequence = { "writei asked=48000 result=47104",
			"writei asked=896 result=-ESTRPIPE", "resume",
			"writei asked=896 result=896" } },
		/* A card still waking is asked again. */
		{ .name = "suspended_resume_waits",
		    .size = 384000,
		    .fault = "suspend_at=24000,resume_eagain=3",
		    .frames = 48000,
		    .sequence = { "writei asked=24000 result=-ESTRPIPE",
			"fault resume_eagain", "resume error=EAGAIN",
			"fault resume_eagain", "resume error=EAGAIN",
			"fault resume_eagain", "resume error=EAGAIN", "resume",
			"writei asked=24000 result=24000" } },
		/* A card that cannot resume is prepared again, which drops
		 * the buffer queued at the suspend (21952 to 23999);
		 * the rest plays, and the status is 0, as after an xrun. */
		{ .name = "suspended_cannot_resume",
		    .size = 384000,
		    .fault = "suspend_at=24000,resume_enosys",
		    .frames = 48000,
		    .silence = completing(24000),
		    .lost = queued_before(24000),
		    .sequence = { "writei asked=24000 result=-ESTRPIPE",
			"fault resume_enosys", "resume error=ENOSYS", "prepare",
			"start", "writei asked=24000 result=24000" } },
		/* The same near the end (45056 to 47103 dropped): 896 frames
		 * do not start the stream, the silence after them does. */
		{ .name = "suspended_in_last_period_cannot_resume",
		    .size = 384000,
		    .fault = "suspend_at=47104,resume_enosys",
		    .frames = 48000,
		    .lost = queued_before(47104),
		    .sequence = { "writei asked=896 result=-ESTRPIPE",
			"fault resume_enosys", "resume error=ENOSYS", "prepare",
			"writei asked=896 result=896", "start",
			"writei asked=128 result=128", "drain" } },
		/* So is one still waking when the layer stops asking, with
		 * the same loss. */
		{ .name = "suspended_resume_never_wakes",
		    .size = 384000,
		    .fault = "suspend_at=24000,resume_eagain=1000",
		    .frames = 48000,
		    .silence = completing(24000),
		    .lost = queued_before(24000),
		    .sequence = { "resume error=EAGAIN", "prepare", "start",
			"writei asked=24000 result=24000" } },
		/* Progress in between: each suspend is a new one. */
		{ .name = "suspends_repeated",
		    .size = 384000,
		    .fault = "suspend_every=10000",
		    .frames = 48000,
		    .writes = { "writei asked=48000 result=10000",
			"writei asked=38000 result=-ESTRPIPE",
			"writei asked=38000 result=10000",
			"writei asked=28000 result=-ESTRPIPE",
			"writei asked=8000 result=8000" } },
		/* Suspended once the last frame was written: the silence
		 * that completes its period finds the stream suspended and
		 * goes on once resumed; after a last whole period the
		 * drain does. */
		{ .name = "suspended_before_silence",
		    .size = 384000,
		    .fault = "suspend_at=48000",
		    .frames = 48000,
		    .sequence = { "fault suspend_at", "suspend",
			"writei asked=48000 result=48000",
			"writei asked=128 result=-ESTRPIPE", "resume",
			"writei asked=128 result=128", "drain" } },
		{ .name = "suspended_before_drain",
		    .size = 376832,
		    .fault = "suspend_at=47104",
		    .frames = 47104,
		    .sequence = { "fault suspend_at", "suspend",
			"writei asked=47104 result=47104", "drain error=EBADFD",
			"resume", "drain" } },
		/* Suspended in the drain with 1000 of the frames queued
		 * played: resumed, the drain plays the rest. */
		{ .name = "suspended_in_drain",
		    .size = 384000,
		    .fault = "drain_suspend=1000",
		    .frames = 48000,
		    .sequence = { "fault drain_suspend", "suspend",
			"drain error=EBADFD", "resume", "drain" } },
		/* A suspend that ends the drain's wait without a freeze. */
		{ .name = "drain_broken_off_by_suspend",
		    .size = 384000,
		    .fault = "drain_estrpipe=1000",
		    .frames = 48000,
		    .sequence = { "fault drain_estrpipe", "suspend",
			"drain error=ESTRPIPE", "resume", "drain" } },
		{ .name = "suspended_in_drain_resume_waits",
		    .size = 384000,
		    .fault = "drain_suspend=1000,resume_eagain=3",
		    .frames = 48000,
		    .sequence = { "drain error=EBADFD", "fault resume_eagain",
			"resume error=EAGAIN", "fault resume_eagain",
			"resume error=EAGAIN", "fault resume_eagain",
			"resume error=EAGAIN", "resume", "drain" } },
		/* Prepared again instead, the 1048 frames not yet played
		 * (47080 to 47999 and the silence after them) are dropped;
		 * the drain of the empty stream completes. */
		{ .name = "suspended_in_drain_cannot_resume",
		    .size = 384000,
		    .fault = "drain_suspend=1000,resume_enosys",
		    .frames = 48000,
		    .lost = { .from = padded(48000) - drain_rest,
			.frames = drain_rest },
		    .sequence = { "drain error=EBADFD", "fault resume_enosys",
			"resume error=ENOSYS", "prepare", "drain" } },
		/* A drain that ends with 0 on a stream its driver suspended:
		 * the tail has not played until the stream is resumed and
		 * drained again, or prepared, which drops it. */
		{ .name = "drain_ends_suspended",
		    .size = 384000,
		    .fault = "drain_suspend_quiet=1000",
		    .frames = 48000,
		    .sequence = { "fault drain_suspend_quiet", "suspend",
			"drain", "resume", "drain" } },
		{ .name = "drain_ends_suspended_cannot_resume",
		    .size = 384000,
		    .fault = "drain_suspend_quiet=1000,resume_enosys",
		    .frames = 48000,
		    .lost = { .from = padded(48000) - drain_rest,
			.frames = drain_rest },
		    .sequence = { "fault drain_suspend_quiet", "suspend",
			"drain", "fault resume_enosys", "resume error=ENOSYS",
			"prepare", "drain" } },
		/* A device that plays whole periods only (virtio-snd): the
		 * last one completed with silence plays too, and a last
		 * whole period needs none. */
		{ .name = "whole_periods_only",
		    .size = 384000,
		    .fault = "whole_periods",
		    .frames = 48000,
		    .sequence = { "writei asked=48000 result=48000",
			"writei asked=128 result=128", "drain" } },
		{ .name = "whole_periods_only_partial_frame",
		    .size = 384003,
		    .fault = "whole_periods",
		    .frames = 48000,
		    .sequence = { "writei asked=48000 result=48000",
			"writei asked=128 result=128", "drain" } },
		{ .name = "whole_periods_only_on_a_boundary",
		    .size = 376832,
		    .fault = "whole_periods",
		    .frames = 47104,
		    .sequence = { "writei asked=47104 result=47104",
			"drain" } },
		/* Prepared again mid-period, the ring counts its periods
		 * anew: the silence completes the ring's last one, not the
		 * file's, and the device still gets whole periods only. */
		{ .name = "whole_periods_underrun_mid_period",
		    .size = 384000,
		    .fault = "xrun_at=24000,whole_periods",
		    .frames = 48000,
		    .silence = completing(24000),
		    .sequence = { "writei asked=24000 result=-EPIPE", "prepare",
			"start", "writei asked=24000 result=24000",
			"writei asked=128 result=128",
			"writei asked=448 result=448", "drain" } },
		/* Prepared again between the last frame and the silence: the
		 * silence starts the ring anew, and a whole period of it
		 * plays. */
		{ .name = "whole_periods_underrun_before_silence",
		    .size = 384000,
		    .fault = "xrun_at=48000,whole_periods",
		    .frames = 48000,
		    .silence = 1024,
		    .sequence = { "writei asked=48000 result=48000",
			"writei asked=128 result=-EPIPE", "prepare",
			"writei asked=128 result=128", "start",
			"writei asked=896 result=896", "drain" } },
		/* The same after a suspend the card cannot resume from, which
		 * drops what the ring held: 46080 to 47999. */
		{ .name =
			"whole_periods_suspended_before_silence_cannot_resume",
		    .size = 384000,
		    .fault = "suspend_at=48000,resume_enosys,whole_periods",
		    .frames = 48000,
		    .silence = 1024,
		    .lost = { .from = 46080, .frames = 1920 },
		    .sequence = { "writei asked=48000 result=48000",
			"writei asked=128 result=-ESTRPIPE",
			"fault resume_enosys", "resume error=ENOSYS", "prepare",
			"writei asked=128 result=128", "start",
			"writei asked=896 result=896", "drain" } },
		/* Prepared again inside the silence: the 64 frames of it
		 * played, and the rest of it starts the ring anew, completed
		 * to a whole period. */
		{ .name = "whole_periods_underrun_in_silence",
		    .size = 384000,
		    .fault = "xrun_at=48064,whole_periods",
		    .frames = 48000,
		    .silence = 64 + 1024,
		    .sequence = { "writei asked=128 result=64",
			"writei asked=64 result=-EPIPE", "prepare",
			"writei asked=64 result=64", "start",
			"writei asked=960 result=960", "drain" } },
		/* Resumed inside the silence, the ring goes on: the rest of
		 * the silence completes its period. */
		{ .name = "whole_periods_suspended_in_silence",
		    .size = 384000,
		    .fault = "suspend_at=48064,whole_periods",
		    .frames = 48000,
		    .sequence = { "writei asked=128 result=64",
			"writei asked=64 result=-ESTRPIPE", "resume",
			"writei asked=64 result=64", "drain" } },
	};
	for (off_t n = 1; n < 8; n++)
		rows.push_back({ .name = "bytes_" + std::to_string(n),
		    .size = n,
		    .frames = 0 });
	return rows;
}

using RawplayPlays = WithScratch<Playback>;

TEST_P(RawplayPlays, PlaysWholeFramesAndDrains)
{
	const Playback &p = GetParam();
	dir.prepare(AudioBefore::data, p.size);
	Result r = dir.run(rawplay_path(), { .fault = p.fault });
	auto log = dir.log();
	std::string n = std::to_string(p.frames);

	expect_exit(r, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(same_bytes(read_file(dir.playback()),
	    heard(p.frames, silence_of(p), p.lost)));
	expect_stream_setup(log, 'p');
	EXPECT_TRUE(has_run(log, p.sequence)) << joined(log);
	/* Whether the layer passes a write of no frames on to the device is
	 * its own business; asking for any is not. */
	if (p.frames > 0 && p.writes.empty() && p.sequence.empty()) {
		EXPECT_TRUE(has_line(log, "writei asked=" + n + " result=" + n))
		    << joined(log);
	}
	for (const auto &line : p.writes)
		EXPECT_TRUE(has_line(log, line)) << line << "\n" << joined(log);
	for (const auto &line : log) {
		if (p.frames == 0 && line.compare(0, 7, "writei ") == 0) {
			EXPECT_EQ(line, "writei asked=0 result=0");
		}
	}
	EXPECT_TRUE(has_line(log, "drain")) << joined(log);
	EXPECT_EQ(log.empty() ? "" : log.back(),
	    closed(p.frames + silence_of(p) - p.lost.frames, p.lost.frames))
	    << joined(log);
	expect_faults_fired(log, p.fault);
}

INSTANTIATE_TEST_SUITE_P(, RawplayPlays, testing::ValuesIn(playbacks()),
    row_name<Playback>);

enum class Device {
	untouched, /* no open at all */
	undrained, /* closed without a drain */
	unchecked, /* opened or not, drained or not */
};

/* What a row gives a program whose long has 32 bits, where that differs
 * from what the row's own fields say for a 64-bit one: such a program
 * measures a file below 2 GiB alone, and stops at 2 GiB and more before it
 * allocates, so that no fault is needed there and none fires. */
struct With32bitLong {
	off_t size;
	Card card = {};
	const char *err;
};

struct PlayFailure {
	std::string name;
	AudioBefore before = AudioBefore::absent;
	ScratchOn on = ScratchOn::temp;
	off_t size = 0;
	Card card = {};
	const char *out = "";
	const char *err = "";
	Device device;
	Closed closed = {};
	std::vector<std::string> log = {}; /* lines the card must have logged */
	std::optional<With32bitLong> long_32bit = {};
};

const char open_failed[] = "failed to open PCM\n";
const off_t four_gib = 4294967296;
const char is_a_directory[] = "failed to read 'audio.raw': Is a directory\n";
const char unmeasurable[] = "failed to get file size of 'audio.raw': "
			    "Value too large for defined data type\n";
const char no_frames[] = "failed to allocate frames\n";
const off_t two_gib = 2147483648;

const PlayFailure play_failures[] = {
	{ .name = "missing",
	    .err = "failed to open 'audio.raw' for reading: No such file or "
		   "directory\n",
	    .device = Device::untouched },
	{ .name = "unreadable",
	    .before = AudioBefore::unreadable,
	    .size = 384000,
	    .err =
		"failed to open 'audio.raw' for reading: Permission denied\n",
	    .device = Device::untouched },
	{ .name = "cannot_measure",
	    .before = AudioBefore::fifo,
	    .err = "failed to get file size of 'audio.raw': Illegal seek\n",
	    .device = Device::untouched },
	{ .name = "too_large",
	    .before = AudioBefore::sparse,
	    .size = four_gib,
	    .err = "'audio.raw' is too large to play\n",
	    .device = Device::untouched,
	    .long_32bit = With32bitLong{ .size = four_gib,
		.err = unmeasurable } },
	/* The largest size the program can play gets as far as the
	 * allocation: 4 GiB less a byte, or what a 32-bit long measures. */
	{ .name = "largest_size",
	    .before = AudioBefore::sparse,
	    .size = four_gib - 1,
	    .card = { .fault = "malloc=4294967295" },
	    .err = no_frames,
	    .device = Device::untouched,
	    .long_32bit = With32bitLong{ .size = two_gib - 1,
		.card = { .fault = "malloc=2147483647" },
		.err = no_frames } },
	/* One byte more than a 32-bit long measures. */
	{ .name = "beyond_32bit_long",
	    .before = AudioBefore::sparse,
	    .size = two_gib,
	    .card = { .fault = "malloc=2147483648" },
	    .err = no_frames,
	    .device = Device::untouched,
	    .long_32bit = With32bitLong{ .size = two_gib,
		.err = unmeasurable } },
	{ .name = "no_buffer",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "malloc=384000" },
	    .err = no_frames,
	    .device = Device::untouched },
	{ .name = "empty",
	    .before = AudioBefore::data,
	    .device = Device::untouched },
	{ .name = "no_handle",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "calloc" },
	    .err = "failed to allocate memory for PCM\n",
	    .device = Device::unchecked },
	{ .name = "card_missing",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "enoent" },
	    .err = open_failed,
	    .device = Device::unchecked,
	    .log = { "open /dev/snd/pcmC0D0p error=ENOENT" } },
	/* Opened blocking, a busy node sleeps past the deadline. */
	{ .name = "card_busy",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "ebusy" },
	    .err = open_failed,
	    .device = Device::unchecked,
	    .log = { "open /dev/snd/pcmC0D0p error=EBUSY" } },
	{ .name = "hw_params_refused",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "hw_params" },
	    .err = open_failed,
	    .device = Device::undrained,
	    .log = { "hw_params error=EINVAL", "close played=0 dropped=0" } },
	{ .name = "sw_params_refused",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "sw_params" },
	    .err = open_failed,
	    .device = Device::undrained,
	    .log = { "sw_params error=EINVAL", "close played=0 dropped=0" } },
	/* Transfer errors go to stdout. */
	{ .name = "write_error",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "eio" },
	    .out = "error: cannot write stream data: Input/output error\n",
	    .device = Device::undrained,
	    .log = { "close played=0 dropped=0" } },
	{ .name = "underrun_persists",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "xrun_always" },
	    .out = "error: cannot write stream data: Broken pipe\n",
	    .device = Device::undrained,
	    .log = { "close played=0 dropped=0" } },
	/* The tail still queued when the device fails is lost: not a success.
	 */
	{ .name = "device_takes_nothing",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "stall" },
	    .out = "error: the device took 0 of 48000 frames\n",
	    .device = Device::undrained,
	    .log = { "writei asked=48000 result=0",
		"close played=0 dropped=0" } },
	{ .name = "device_stops",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "stop_at=24000" },
	    .out = "error: the device took 24000 of 48000 frames\n",
	    .device = Device::undrained,
	    .log = { "writei asked=24000 result=0" } },
	{ .name = "prepare_refused",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "prepare=1" },
	    .err = open_failed,
	    .device = Device::undrained,
	    .log = { "prepare error=EIO", "close played=0 dropped=0" } },
	{ .name = "prepare_refused_after_underrun",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "xrun_at=24000,prepare=2" },
	    .out = "error: cannot prepare stream: Input/output error\n",
	    .device = Device::undrained,
	    .log = { "prepare error=EIO" } },
	/* A file that measures but cannot be read (some /sys files). */
	{ .name = "read_error",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "read_eio" },
	    .err = "failed to read 'audio.raw': Input/output error\n",
	    .device = Device::untouched },
	/* The line that cannot be written still ends in status 1. */
	{ .name = "error_line_to_closed_pipe",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "eio" },
	    .device = Device::undrained,
	    .closed = { .out = true },
	    .log = { "close played=0 dropped=0" } },
	/* A silence the device takes nothing of never completes the
	 * period: an error, as a short write of the file is. */
	{ .name = "device_stops_before_silence",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "stop_at=48000" },
	    .out = "error: the device took 0 of 128 frames\n",
	    .device = Device::undrained,
	    .log = { "writei asked=48000 result=48000",
		"writei asked=128 result=0" } },
	/* A drain that its driver ends in an xrun answers 0, with the
	 * tail unplayed: only the state tells. */
	{ .name = "drain_ends_in_underrun",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "drain_xrun=1000" },
	    .out = "error: cannot drain stream: Broken pipe\n",
	    .device = Device::unchecked,
	    .log = { "drain",
		closed(padded(48000) - drain_rest, drain_rest) } },
	/* Nor is a drain done that answers 0 and leaves the stream PREPARED
	 * or RUNNING, as a broken driver can: the tail never played. */
	{ .name = "drain_ends_running",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "drain_state=3" },
	    .out = "error: cannot drain stream: File descriptor in bad state\n",
	    .device = Device::unchecked,
	    .log = { "drain",
		closed(padded(48000) - request_buffer_size,
		    request_buffer_size) } },
	{ .name = "drain_ends_prepared",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "drain_state=2" },
	    .out = "error: cannot drain stream: File descriptor in bad state\n",
	    .device = Device::unchecked,
	    .log = { "drain",
		closed(padded(48000) - request_buffer_size,
		    request_buffer_size) } },
	/* Nor is a state that cannot be read a drain done. */
	{ .name = "state_after_drain_unread",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "status" },
	    .out = "error: cannot drain stream: Input/output error\n",
	    .device = Device::unchecked,
	    .log = { "drain", closed(padded(48000), 0) } },
	{ .name = "drain_error",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "drain" },
	    .out = "error: cannot drain stream: Input/output error\n",
	    .device = Device::unchecked,
	    .log = { "drain error=EIO",
		closed(padded(48000) - request_buffer_size,
		    request_buffer_size) } },
	/* A recovery from a suspend that fails is an error like any other. */
	{ .name = "suspended_prepare_refused",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "suspend_at=24000,resume_enosys,prepare=2" },
	    .out = "error: cannot prepare stream: Input/output error\n",
	    .device = Device::undrained,
	    .log = { "resume error=ENOSYS", "prepare error=EIO" } },
	{ .name = "suspended_never_wakes_prepare_refused",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault =
			  "suspend_at=24000,resume_eagain=1000,prepare=2" },
	    .out = "error: cannot prepare stream: Input/output error\n",
	    .device = Device::undrained,
	    .log = { "resume error=EAGAIN", "prepare error=EIO" } },
	{ .name = "suspended_in_drain_prepare_refused",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "drain_suspend=1000,resume_enosys,prepare=2" },
	    .out = "error: cannot prepare stream: Input/output error\n",
	    .device = Device::unchecked,
	    .log = { "drain error=EBADFD", "prepare error=EIO",
		closed(padded(48000) - drain_rest, drain_rest) } },
	/* Suspended again with no frame in between. */
	{ .name = "suspend_persists",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "suspend_always" },
	    .out = "error: cannot write stream data: Streams pipe error\n",
	    .device = Device::undrained,
	    .log = { "resume", "close played=0 dropped=0" } },
	/* A USB card unplugged mid-second, or in the drain: what was queued
	 * is never heard. */
	{ .name = "device_unplugged",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "unplug=24000" },
	    .out = "error: cannot write stream data: No such device\n",
	    .device = Device::undrained,
	    .log = { "writei asked=24000 result=-ENODEV",
		closed(24000 - request_buffer_size, request_buffer_size) } },
	{ .name = "device_unplugged_before_silence",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "unplug=48000" },
	    .out = "error: cannot write stream data: No such device\n",
	    .device = Device::undrained,
	    .log = { "writei asked=128 result=-ENODEV",
		closed(48000 - request_buffer_size, request_buffer_size) } },
	/* A device that takes none of the silence that completes the
	 * ring's period after an underrun never plays that period. */
	{ .name = "device_stops_completing_the_ring",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "xrun_at=24000,stop_at=48128" },
	    .out = "error: cannot write stream data: Input/output error\n",
	    .device = Device::undrained,
	    .log = { "writei asked=128 result=128",
		"writei asked=448 result=0" } },
	/* Gone while the drain completes the ring's period that an
	 * underrun left partial. */
	{ .name = "device_unplugged_completing_the_ring",
	    .before = AudioBefore::data,
	    .size = 384000,
	    .card = { .fault = "xrun_at=24000,unplug=48128" },
	    .out = "error: cannot write stream data: No such device\n",
	    .device = Device::undrained,
	    .log = { "writei asked=128 result=128",
		"writei asked=448 result=-ENODEV" } },
	{ .name = "device_unplugged_in_drain",
	    .before = AudioBefore::data,
	    .size = 376832,
	    .card = { .fault = "unplug=47104" },
	    .out = "error: cannot drain stream: No such device\n",
	    .device = Device::unchecked,
	    .log = { "drain error=ENODEV",
		closed(47104 - request_buffer_size, request_buffer_size) } },
	/* What a directory measures depends on the file system (huge on ext4,
	 * an error on tmpfs); it is refused before that, alike on each. */
	{ .name = "directory_on_tmpfs",
	    .before = AudioBefore::dir,
	    .on = ScratchOn::tmpfs,
	    .err = is_a_directory,
	    .device = Device::untouched },
	{ .name = "directory_in_build_tree",
	    .before = AudioBefore::dir,
	    .on = ScratchOn::build_tree,
	    .err = is_a_directory,
	    .device = Device::untouched },
};

/* The row as a program whose long has BITS bits meets it. */
PlayFailure met_with_long(const PlayFailure &row, int bits)
{
	PlayFailure p = row;

	if (bits == 32 && row.long_32bit) {
		const With32bitLong &w = *row.long_32bit;
		p.size = w.size;
		p.card = w.card;
		p.err = w.err;
	}
	return p;
}

class RawplayFails : public testing::TestWithParam<PlayFailure> {
protected:
	Scratch dir{ GetParam().on };
};

/* Each row exits 1 with its output: a line, or nothing where there is
 * nothing to play. */
TEST_P(RawplayFails, ExitsWithStatus1)
{
	const int bits = long_bits_of(rawplay_path());
	ASSERT_TRUE(bits == 32 || bits == 64)
	    << rawplay_path() << ": not a 32-bit or 64-bit ELF file";
	const PlayFailure p = met_with_long(GetParam(), bits);
	dir.prepare(p.before, p.size);
	Result r = dir.run(rawplay_path(), p.card, {}, p.closed);
	auto log = dir.log();

	expect_exit(r, 1);
	EXPECT_EQ(r.out, p.out);
	EXPECT_EQ(r.err, p.err);
	if (p.device == Device::untouched) {
		EXPECT_FALSE(has_prefix(log, "open ")) << joined(log);
	}
	if (p.device == Device::undrained) {
		EXPECT_FALSE(has_line(log, "drain")) << joined(log);
	}
	for (const auto &line : p.log)
		EXPECT_TRUE(has_line(log, line)) << line << "\n" << joined(log);
	expect_faults_fired(log, p.card.fault);
}

INSTANTIATE_TEST_SUITE_P(, RawplayFails, testing::ValuesIn(play_failures),
    row_name<PlayFailure>);

} // namespace
