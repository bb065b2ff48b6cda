// SPDX-License-Identifier: MIT
/* rawplay: audio.raw whole through the card and drained, or a failure that
 * for anything wrong with the file leaves the card alone. */
#include "harness.h"

#include <filesystem>

#include "../vcard/tables.h"

namespace {

/* What rawplay writes for a file of n frames: all of them, then silence
 * up to the end of the period they end in. */
constexpr unsigned padded(unsigned n)
{
	return (n + request_period_size - 1) / request_period_size *
	    request_period_size;
}

struct Arguments : Named {
	std::vector<std::string> args;
};

/* Options other players take, and a word that could pass for a file. */
const Arguments arguments[] = {
	{ "no_arguments", {} },
	{ "arguments_ignored",
	    { "-D", "hw:1,0", "-r", "8000", "--help", "x.raw" } },
};

using RoundTrip = WithScratch<Arguments>;

TEST_P(RoundTrip, PlaysWhatWasCaptured)
{
	const Arguments &a = GetParam();
	Result cap = dir.run(rawcap_path(), { nullptr, nullptr, true }, a.args);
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

struct Playback : Named {
	off_t size;
	const char *fault;
	unsigned frames; /* of the file, written */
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
	return { at - request_buffer_size, request_buffer_size };
}

/* What is still queued once the drain has played 1000 frames. */
constexpr unsigned drain_rest = request_buffer_size - 1000;

/* The card's log line for a playback closed with these counts. */
std::string closed(unsigned played, unsigned dropped)
{
	return "close played=" + std::to_string(played) +
	    " dropped=" + std::to_string(dropped);
}

/* The first n frames of the file and their silence, those lost left out. */
std::string heard(unsigned n, Lost lost)
{
	std::string all = distinct_frames((size_t)n * 8);

	all.append((size_t)(padded(n) - n) * 8, '\0');
	return all.erase((size_t)lost.from * 8, (size_t)lost.frames * 8);
}

std::vector<Playback> playbacks()
{
	std::vector<Playback> rows = {
		/* Bytes short of a whole frame are left over. */
		{ "three_bytes_over", 384003, nullptr, 48000 },
		{ "underrun_recovered", 384000, "xrun", 48000 },
		/* The underrun played what was queued: the rest goes on from
		 * where the device stopped. */
		{ "underrun_mid_second", 384000, "xrun_at=24000", 48000,
		    { "writei asked=48000 result=24000",
			"writei asked=24000 result=-EPIPE",
			"writei asked=24000 result=24000" } },
		/* Too few frames left to start the stream: the silence
		 * after them does. */
		{ "underrun_in_last_period", 384000, "xrun_at=47104", 48000, {},
		    {},
		    { "writei asked=896 result=-EPIPE", "prepare",
			"writei asked=896 result=896", "start",
			"writei asked=128 result=128", "drain" } },
		/* Progress in between: each underrun is a new one. */
		{ "underruns_repeated", 384000, "xrun_every=10000", 48000,
		    { "writei asked=48000 result=10000",
			"writei asked=38000 result=10000",
			"writei asked=28000 result=10000",
			"writei asked=18000 result=10000",
			"writei asked=8000 result=8000" } },
		{ "partial_writes", 384000, "chunk=1000", 48000,
		    { "writei asked=48000 result=1000",
			"writei asked=47000 result=1000",
			"writei asked=1000 result=1000" } },
		/* A file that measures more than it reads: what was read is
		 * played, nothing past it. */
		{ "file_reads_short", 384000, "read_short=8000", 1000 },
		/* Resumed, the frames queued at the suspend play on, and
		 * the rest after them. */
		{ "suspended_mid_second", 384000, "suspend_at=24000", 48000, {},
		    {},
		    { "fault suspend_at", "suspend",
			"writei asked=48000 result=24000",
			"writei asked=24000 result=-ESTRPIPE", "resume",
			"writei asked=24000 result=24000" } },
		{ "suspended_in_last_period", 384000, "suspend_at=47104", 48000,
		    {}, {},
		    { "writei asked=48000 result=47104",
			"writei asked=896 result=-ESTRPIPE", "resume",
			"writei asked=896 result=896" } },
		/* A card still waking is asked again. */
		{ "suspended_resume_waits", 384000,
		    "suspend_at=24000,resume_eagain=3", 48000, {}, {},
		    { "writei asked=24000 result=-ESTRPIPE",
			"fault resume_eagain", "resume error=EAGAIN",
			"fault resume_eagain", "resume error=EAGAIN",
			"fault resume_eagain", "resume error=EAGAIN", "resume",
			"writei asked=24000 result=24000" } },
		/* A card that cannot resume is prepared again, which drops
		 * the buffer queued at the suspend (21952 to 23999);
		 * the rest plays, and the status is 0, as after an xrun. */
		{ "suspended_cannot_resume", 384000,
		    "suspend_at=24000,resume_enosys", 48000, {},
		    queued_before(24000),
		    { "writei asked=24000 result=-ESTRPIPE",
			"fault resume_enosys", "resume error=ENOSYS", "prepare",
			"start", "writei asked=24000 result=24000" } },
		/* The same near the end (45056 to 47103 dropped): 896 frames
		 * do not start the stream, the silence after them does. */
		{ "suspended_in_last_period_cannot_resume", 384000,
		    "suspend_at=47104,resume_enosys", 48000, {},
		    queued_before(47104),
		    { "writei asked=896 result=-ESTRPIPE",
			"fault resume_enosys", "resume error=ENOSYS", "prepare",
			"writei asked=896 result=896", "start",
			"writei asked=128 result=128", "drain" } },
		/* So is one still waking when the layer stops asking, with
		 * the same loss. */
		{ "suspended_resume_never_wakes", 384000,
		    "suspend_at=24000,resume_eagain=1000", 48000, {},
		    queued_before(24000),
		    { "resume error=EAGAIN", "prepare", "start",
			"writei asked=24000 result=24000" } },
		/* Progress in between: each suspend is a new one. */
		{ "suspends_repeated", 384000, "suspend_every=10000", 48000,
		    { "writei asked=48000 result=10000",
			"writei asked=38000 result=-ESTRPIPE",
			"writei asked=38000 result=10000",
			"writei asked=28000 result=-ESTRPIPE",
			"writei asked=8000 result=8000" } },
		/* Suspended once the last frame was written: the silence
		 * that completes its period finds the stream suspended and
		 * goes on once resumed; after a last whole period the
		 * drain does. */
		{ "suspended_before_silence", 384000, "suspend_at=48000", 48000,
		    {}, {},
		    { "fault suspend_at", "suspend",
			"writei asked=48000 result=48000",
			"writei asked=128 result=-ESTRPIPE", "resume",
			"writei asked=128 result=128", "drain" } },
		{ "suspended_before_drain", 376832, "suspend_at=47104", 47104,
		    {}, {},
		    { "fault suspend_at", "suspend",
			"writei asked=47104 result=47104", "drain error=EBADFD",
			"resume", "drain" } },
		/* Suspended in the drain with 1000 of the frames queued
		 * played: resumed, the drain plays the rest. */
		{ "suspended_in_drain", 384000, "drain_suspend=1000", 48000, {},
		    {},
		    { "fault drain_suspend", "suspend", "drain error=EBADFD",
			"resume", "drain" } },
		/* A suspend that ends the drain's wait without a freeze. */
		{ "drain_broken_off_by_suspend", 384000, "drain_estrpipe=1000",
		    48000, {}, {},
		    { "fault drain_estrpipe", "suspend", "drain error=ESTRPIPE",
			"resume", "drain" } },
		{ "suspended_in_drain_resume_waits", 384000,
		    "drain_suspend=1000,resume_eagain=3", 48000, {}, {},
		    { "drain error=EBADFD", "fault resume_eagain",
			"resume error=EAGAIN", "fault resume_eagain",
			"resume error=EAGAIN", "fault resume_eagain",
			"resume error=EAGAIN", "resume", "drain" } },
		/* Prepared again instead, the 1048 frames not yet played
		 * (47080 to 47999 and the silence after them) are dropped;
		 * the drain of the empty stream completes. */
		{ "suspended_in_drain_cannot_resume", 384000,
		    "drain_suspend=1000,resume_enosys", 48000, {},
		    { padded(48000) - drain_rest, drain_rest },
		    { "drain error=EBADFD", "fault resume_enosys",
			"resume error=ENOSYS", "prepare", "drain" } },
		/* A drain that ends with 0 on a stream its driver suspended:
		 * the tail has not played until the stream is resumed and
		 * drained again, or prepared, which drops it. */
		{ "drain_ends_suspended", 384000, "drain_suspend_quiet=1000",
		    48000, {}, {},
		    { "fault drain_suspend_quiet", "suspend", "drain", "resume",
			"drain" } },
		{ "drain_ends_suspended_cannot_resume", 384000,
		    "drain_suspend_quiet=1000,resume_enosys", 48000, {},
		    { padded(48000) - drain_rest, drain_rest },
		    { "fault drain_suspend_quiet", "suspend", "drain",
			"fault resume_enosys", "resume error=ENOSYS", "prepare",
			"drain" } },
		/* A device that plays whole periods only (virtio-snd): the
		 * last one completed with silence plays too, and a last
		 * whole period needs none. */
		{ "whole_periods_only", 384000, "whole_periods", 48000, {}, {},
		    { "writei asked=48000 result=48000",
			"writei asked=128 result=128", "drain" } },
		{ "whole_periods_only_partial_frame", 384003, "whole_periods",
		    48000, {}, {},
		    { "writei asked=48000 result=48000",
			"writei asked=128 result=128", "drain" } },
		{ "whole_periods_only_on_a_boundary", 376832, "whole_periods",
		    47104, {}, {},
		    { "writei asked=47104 result=47104", "drain" } },
	};
	for (off_t n = 1; n < 8; n++)
		rows.push_back({ "bytes_" + std::to_string(n), n, nullptr, 0 });
	return rows;
}

using RawplayPlays = WithScratch<Playback>;

TEST_P(RawplayPlays, PlaysWholeFramesAndDrains)
{
	const Playback &p = GetParam();
	dir.prepare(AudioBefore::data, p.size);
	Result r = dir.run(rawplay_path(), { p.fault });
	auto log = dir.log();
	std::string n = std::to_string(p.frames);

	expect_exit(r, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(same_bytes(read_file(dir.playback()),
	    heard(p.frames, p.lost)));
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
	    closed(padded(p.frames) - p.lost.frames, p.lost.frames))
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

/* A program whose long has 32 bits measures a file below 2 GiB alone;
 * size 0 keeps the row's own. */
struct On32bit {
	off_t size;
	Card card;
	const char *err;
};

struct PlayFailure : Named {
	AudioBefore before;
	off_t size;
	Card card;
	const char *out;
	const char *err;
	Device device;
	std::vector<std::string> log; /* lines the card must have logged */
	/* What differs for a program with a 32-bit long, or nullptr. */
	const On32bit *on_32bit;
	ScratchOn on = ScratchOn::temp;
};

const char open_failed[] = "failed to open PCM\n";
const off_t four_gib = 4294967296;
const char is_a_directory[] = "failed to read 'audio.raw': Is a directory\n";
const char unmeasurable[] = "failed to get file size of 'audio.raw': "
			    "Value too large for defined data type\n";
const char no_frames[] = "failed to allocate frames\n";
const off_t two_gib = 2147483648;
/* 2 GiB and more cannot be measured: no fault needed, none fires. */
const On32bit unmeasured = { 0, {}, unmeasurable };
/* The largest file a 32-bit long measures gets as far as the allocation. */
const On32bit largest_32bit = { two_gib - 1, { "malloc=2147483647" },
	no_frames };

const PlayFailure play_failures[] = {
	{ "missing", AudioBefore::absent, 0, {}, "",
	    "failed to open 'audio.raw' for reading: No such file or "
	    "directory\n",
	    Device::untouched, {}, nullptr },
	{ "unreadable", AudioBefore::unreadable, 384000, {}, "",
	    "failed to open 'audio.raw' for reading: Permission denied\n",
	    Device::untouched, {}, nullptr },
	{ "cannot_measure", AudioBefore::fifo, 0, {}, "",
	    "failed to get file size of 'audio.raw': Illegal seek\n",
	    Device::untouched, {}, nullptr },
	{ "too_large", AudioBefore::sparse, four_gib, {}, "",
	    "'audio.raw' is too large to play\n", Device::untouched, {},
	    &unmeasured },
	/* The largest size the program can play gets as far as the
	 * allocation: 4 GiB less a byte, or what a 32-bit long measures. */
	{ "largest_size", AudioBefore::sparse, four_gib - 1,
	    { "malloc=4294967295" }, "", no_frames, Device::untouched, {},
	    &largest_32bit },
	/* One byte more than a 32-bit long measures. */
	{ "beyond_32bit_long", AudioBefore::sparse, two_gib,
	    { "malloc=2147483648" }, "", no_frames, Device::untouched, {},
	    &unmeasured },
	{ "no_buffer", AudioBefore::data, 384000, { "malloc=384000" }, "",
	    no_frames, Device::untouched, {}, nullptr },
	{ "empty", AudioBefore::data, 0, {}, "", "", Device::untouched, {},
	    nullptr },
	{ "no_handle", AudioBefore::data, 384000, { "calloc" }, "",
	    "failed to allocate memory for PCM\n", Device::unchecked, {},
	    nullptr },
	{ "card_missing", AudioBefore::data, 384000, { "enoent" }, "",
	    open_failed, Device::unchecked,
	    { "open /dev/snd/pcmC0D0p error=ENOENT" }, nullptr },
	/* Opened blocking, a busy node sleeps past the deadline. */
	{ "card_busy", AudioBefore::data, 384000, { "ebusy" }, "", open_failed,
	    Device::unchecked, { "open /dev/snd/pcmC0D0p error=EBUSY" },
	    nullptr },
	{ "hw_params_refused", AudioBefore::data, 384000, { "hw_params" }, "",
	    open_failed, Device::undrained,
	    { "hw_params error=EINVAL", "close played=0 dropped=0" }, nullptr },
	{ "sw_params_refused", AudioBefore::data, 384000, { "sw_params" }, "",
	    open_failed, Device::undrained,
	    { "sw_params error=EINVAL", "close played=0 dropped=0" }, nullptr },
	/* Transfer errors go to stdout. */
	{ "write_error", AudioBefore::data, 384000, { "eio" },
	    "error: cannot write stream data: Input/output error\n", "",
	    Device::undrained, { "close played=0 dropped=0" }, nullptr },
	{ "underrun_persists", AudioBefore::data, 384000, { "xrun_always" },
	    "error: cannot write stream data: Broken pipe\n", "",
	    Device::undrained, { "close played=0 dropped=0" }, nullptr },
	/* The tail still queued when the device fails is lost: not a success.
	 */
	{ "device_takes_nothing", AudioBefore::data, 384000, { "stall" },
	    "error: the device took 0 of 48000 frames\n", "", Device::undrained,
	    { "writei asked=48000 result=0", "close played=0 dropped=0" },
	    nullptr },
	{ "device_stops", AudioBefore::data, 384000, { "stop_at=24000" },
	    "error: the device took 24000 of 48000 frames\n", "",
	    Device::undrained, { "writei asked=24000 result=0" }, nullptr },
	{ "prepare_refused", AudioBefore::data, 384000, { "prepare=1" }, "",
	    open_failed, Device::undrained,
	    { "prepare error=EIO", "close played=0 dropped=0" }, nullptr },
	{ "prepare_refused_after_underrun", AudioBefore::data, 384000,
	    { "xrun_at=24000,prepare=2" },
	    "error: cannot prepare stream: Input/output error\n", "",
	    Device::undrained, { "prepare error=EIO" }, nullptr },
	/* A file that measures but cannot be read (some /sys files). */
	{ "read_error", AudioBefore::data, 384000, { "read_eio" }, "",
	    "failed to read 'audio.raw': Input/output error\n",
	    Device::untouched, {}, nullptr },
	{ "drain_error", AudioBefore::data, 384000, { "drain" },
	    "error: cannot drain stream: Input/output error\n", "",
	    Device::unchecked,
	    { "drain error=EIO",
		closed(padded(48000) - request_buffer_size,
		    request_buffer_size) },
	    nullptr },
	/* A recovery from a suspend that fails is an error like any other. */
	{ "suspended_prepare_refused", AudioBefore::data, 384000,
	    { "suspend_at=24000,resume_enosys,prepare=2" },
	    "error: cannot prepare stream: Input/output error\n", "",
	    Device::undrained, { "resume error=ENOSYS", "prepare error=EIO" },
	    nullptr },
	{ "suspended_never_wakes_prepare_refused", AudioBefore::data, 384000,
	    { "suspend_at=24000,resume_eagain=1000,prepare=2" },
	    "error: cannot prepare stream: Input/output error\n", "",
	    Device::undrained, { "resume error=EAGAIN", "prepare error=EIO" },
	    nullptr },
	{ "suspended_in_drain_prepare_refused", AudioBefore::data, 384000,
	    { "drain_suspend=1000,resume_enosys,prepare=2" },
	    "error: cannot prepare stream: Input/output error\n", "",
	    Device::unchecked,
	    { "drain error=EBADFD", "prepare error=EIO",
		closed(padded(48000) - drain_rest, drain_rest) },
	    nullptr },
	/* Suspended again with no frame in between. */
	{ "suspend_persists", AudioBefore::data, 384000, { "suspend_always" },
	    "error: cannot write stream data: Streams pipe error\n", "",
	    Device::undrained, { "resume", "close played=0 dropped=0" },
	    nullptr },
	/* A USB card unplugged mid-second, or in the drain: what was queued
	 * is never heard. */
	{ "device_unplugged", AudioBefore::data, 384000, { "unplug=24000" },
	    "error: cannot write stream data: No such device\n", "",
	    Device::undrained,
	    { "writei asked=24000 result=-ENODEV",
		closed(24000 - request_buffer_size, request_buffer_size) },
	    nullptr },
	{ "device_unplugged_before_silence", AudioBefore::data, 384000,
	    { "unplug=48000" },
	    "error: cannot write stream data: No such device\n", "",
	    Device::undrained,
	    { "writei asked=128 result=-ENODEV",
		closed(48000 - request_buffer_size, request_buffer_size) },
	    nullptr },
	{ "device_unplugged_in_drain", AudioBefore::data, 376832,
	    { "unplug=47104" }, "error: cannot drain stream: No such device\n",
	    "", Device::unchecked,
	    { "drain error=ENODEV",
		closed(47104 - request_buffer_size, request_buffer_size) },
	    nullptr },
	/* What a directory measures depends on the file system (huge on ext4,
	 * an error on tmpfs); it is refused before that, alike on each. */
	{ "directory_on_tmpfs", AudioBefore::dir, 0, {}, "", is_a_directory,
	    Device::untouched, {}, nullptr, ScratchOn::tmpfs },
	{ "directory_in_build_tree", AudioBefore::dir, 0, {}, "",
	    is_a_directory, Device::untouched, {}, nullptr,
	    ScratchOn::build_tree },
};

class RawplayFails : public testing::TestWithParam<PlayFailure> {
protected:
	Scratch dir{ GetParam().on };
};

/* Each row exits 1 with its output: a line, or nothing where there is
 * nothing to play. */
TEST_P(RawplayFails, ExitsWithStatus1)
{
	const PlayFailure &p = GetParam();
	const bool narrow = p.on_32bit != nullptr &&
	    program_is_32bit(rawplay_path());
	const off_t size = narrow && p.on_32bit->size != 0 ? p.on_32bit->size :
							     p.size;
	const Card &card = narrow ? p.on_32bit->card : p.card;
	const char *err = narrow ? p.on_32bit->err : p.err;
	dir.prepare(p.before, size);
	Result r = dir.run(rawplay_path(), card);
	auto log = dir.log();

	expect_exit(r, 1);
	EXPECT_EQ(r.out, p.out);
	EXPECT_EQ(r.err, err);
	if (p.device == Device::untouched) {
		EXPECT_FALSE(has_prefix(log, "open ")) << joined(log);
	}
	if (p.device == Device::undrained) {
		EXPECT_FALSE(has_line(log, "drain")) << joined(log);
	}
	for (const auto &line : p.log)
		EXPECT_TRUE(has_line(log, line)) << line << "\n" << joined(log);
	expect_faults_fired(log, card.fault);
}

INSTANTIATE_TEST_SUITE_P(, RawplayFails, testing::ValuesIn(play_failures),
    row_name<PlayFailure>);

} // namespace
