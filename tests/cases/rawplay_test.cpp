// SPDX-License-Identifier: MIT
/* rawplay: audio.raw whole through the card and drained, or a failure that
 * for anything wrong with the file leaves the card alone. */
#include "harness.h"

#include <filesystem>

#include "../vcard/tables.h"

namespace {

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
	EXPECT_TRUE(same_bytes(read_file(dir.playback()), captured));
	expect_stream_setup(log, 'p');
	EXPECT_TRUE(has_line(log, "drain")) << joined(log);
	EXPECT_EQ(log.empty() ? "" : log.back(), "close played=48000 dropped=0")
	    << joined(log);

	std::vector<std::string> left;
	for (const auto &e : std::filesystem::directory_iterator(
		 std::filesystem::path(dir.audio()).parent_path()))
		left.push_back(e.path().filename());
	EXPECT_EQ(left, std::vector<std::string>{ "audio.raw" });
}

INSTANTIATE_TEST_SUITE_P(, RoundTrip, testing::ValuesIn(arguments),
    row_name<Arguments>);

struct Playback : Named {
	off_t size;
	const char *fault;
	unsigned frames;
	/* The writes the card must have logged; none given: all frames in
	 * one call. */
	std::vector<std::string> writes = {};
};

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
		/* Too few frames left to start the stream: the drain does. */
		{ "underrun_in_last_period", 384000, "xrun_at=47104", 48000,
		    { "writei asked=48000 result=47104",
			"writei asked=896 result=-EPIPE",
			"writei asked=896 result=896" } },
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
	    distinct_frames((size_t)p.frames * 8)));
	expect_stream_setup(log, 'p');
	/* Whether the layer passes a write of no frames on to the device is
	 * its own business; asking for any is not. */
	if (p.frames > 0 && p.writes.empty()) {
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
	    "close played=" + n + " dropped=0")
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

struct PlayFailure : Named {
	AudioBefore before;
	off_t size;
	Card card;
	const char *out;
	const char *err;
	Device device;
	std::vector<std::string> log; /* lines the card must have logged */
	const char
	    *err_32bit; /* instead of err from a program with a 32-bit long */
	ScratchOn on = ScratchOn::temp;
};

const char open_failed[] = "failed to open PCM\n";
const off_t four_gib = 4294967296;
const char is_a_directory[] = "failed to read 'audio.raw': Is a directory\n";
const char unmeasurable[] = "failed to get file size of 'audio.raw': "
			    "Value too large for defined data type\n";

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
	    unmeasurable },
	/* The largest size allowed gets as far as the allocation. */
	{ "largest_size", AudioBefore::sparse, four_gib - 1,
	    { "malloc=4294967295" }, "", "failed to allocate frames\n",
	    Device::untouched, {}, unmeasurable },
	{ "no_buffer", AudioBefore::data, 384000, { "malloc=384000" }, "",
	    "failed to allocate frames\n", Device::untouched, {}, nullptr },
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
		"close played=" + std::to_string(48000 - request_buffer_size) +
		    " dropped=" + std::to_string(request_buffer_size) },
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

TEST_P(RawplayFails, Reports)
{
	const PlayFailure &p = GetParam();
	const char *err = p.err_32bit != nullptr &&
		program_is_32bit(rawplay_path()) ?
	    p.err_32bit :
	    p.err;
	dir.prepare(p.before, p.size);
	Result r = dir.run(rawplay_path(), p.card);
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
	/* A program with a 32-bit long stops at the size, before the
	 * allocation a fault there would refuse. */
	expect_faults_fired(log, err == p.err ? p.card.fault : nullptr);
}

INSTANTIATE_TEST_SUITE_P(, RawplayFails, testing::ValuesIn(play_failures),
    row_name<PlayFailure>);

} // namespace
