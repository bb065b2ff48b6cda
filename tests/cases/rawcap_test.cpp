// SPDX-License-Identifier: MIT
/* rawcap: one second off the card into audio.raw, or a failure that leaves
 * an earlier audio.raw alone. */
#include "harness.h"

#include <sys/stat.h>

#include <sysexits.h>
#include <unistd.h>

#include <cerrno>

#include "../vcard/tables.h"

namespace {

struct Capture : Named {
	Card card;
	AudioBefore before;
	off_t before_size;
	size_t bytes;
	/* Frames stored when each overrun came: the card's buffer of frames
	 * (request_buffer_size) is lost there, the capture goes on after
	 * them. */
	std::vector<size_t> overruns = {};
	/* A second cut short is stored, and is an error all the same. */
	const char *err = "";
};

const char delivered_1000[] =
    "error: the device delivered 1000 of 48000 frames\n";

const Capture captures[] = {
	{ "one_second", { nullptr, nullptr, true }, AudioBefore::absent, 0,
	    384000 },
	/* A shorter capture replaces a longer file of zeros whole. */
	{ "partial_capture", { nullptr, "1000", true }, AudioBefore::sparse,
	    400000, 8000, {}, delivered_1000 },
	/* A device that stops giving frames: what it gave is kept. */
	{ "device_stops", { "stop_at=1000", nullptr, true },
	    AudioBefore::absent, 0, 8000, {}, delivered_1000 },
	{ "overrun_recovered", { "xrun", nullptr, true }, AudioBefore::absent,
	    0, 384000 },
	{ "overrun_mid_second", { "xrun_at=24000", nullptr, true },
	    AudioBefore::absent, 0, 384000, { 24000 } },
	/* 896 frames are left, less than it takes to start a capture. */
	{ "overrun_in_last_period", { "xrun_at=47104", nullptr, true },
	    AudioBefore::absent, 0, 384000, { 47104 } },
	/* Progress in between: each overrun is a new one. */
	{ "overruns_repeated", { "xrun_every=16000", nullptr, true },
	    AudioBefore::absent, 0, 384000, { 16000, 32000 } },
	/* Reads the device ends early go on where they stopped. */
	{ "partial_reads", { "chunk=1000", nullptr, true }, AudioBefore::absent,
	    0, 384000 },
};

/* The first `bytes` of the card's capture file as it reaches the program,
 * a buffer of frames skipped at each overrun. */
std::string delivered(size_t bytes, const std::vector<size_t> &overruns)
{
	const std::string &src = capture_frames_file();
	std::string out;
	size_t lost = 0;

	for (size_t at : overruns) {
		out += src.substr(out.size() + lost, at * 8 - out.size());
		lost += (size_t)request_buffer_size * 8;
	}
	return out + src.substr(out.size() + lost, bytes - out.size());
}

using RawcapCaptures = WithScratch<Capture>;

TEST_P(RawcapCaptures, StoresFramesAsDelivered)
{
	const Capture &c = GetParam();
	dir.prepare(c.before, c.before_size);
	Result r = dir.run(rawcap_path(), c.card);
	auto log = dir.log();

	expect_exit(r, *c.err != '\0' ? 1 : 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, c.err);
	EXPECT_TRUE(same_bytes(read_file(dir.audio()),
	    delivered(c.bytes, c.overruns)));
	expect_stream_setup(log, 'c');
	std::string closed = "close captured=" + std::to_string(c.bytes / 8);
	/* the device is closed before audio.raw is opened, and only then */
	ASSERT_GE(log.size(), 2u) << joined(log);
	EXPECT_EQ(log[log.size() - 2], closed) << joined(log);
	EXPECT_EQ(log.back(), "fopen audio.raw wb") << joined(log);
	EXPECT_FALSE(has_prefix({ log.begin(), log.end() - 2 }, "fopen "))
	    << joined(log);
	expect_faults_fired(log, c.card.fault);
}

INSTANTIATE_TEST_SUITE_P(, RawcapCaptures, testing::ValuesIn(captures),
    row_name<Capture>);

struct CaptureFailure : Named {
	Card card;
	AudioBefore before;
	const char *err;
	std::vector<std::string> log; /* lines the card must have logged */
};

const char open_failed[] = "failed to open PCM\n";
const char write_denied[] =
    "failed to open 'audio.raw' for writing: Permission denied\n";

const CaptureFailure capture_failures[] = {
	{ "no_handle", { "calloc" }, AudioBefore::old,
	    "failed to allocate memory for PCM\n", {} },
	{ "card_missing", { "enoent" }, AudioBefore::old, open_failed,
	    { "open /dev/snd/pcmC0D0c error=ENOENT" } },
	/* Opened blocking, a busy node sleeps past the deadline. */
	{ "card_busy", { "ebusy" }, AudioBefore::old, open_failed,
	    { "open /dev/snd/pcmC0D0c error=EBUSY" } },
	{ "hw_params_refused", { "hw_params" }, AudioBefore::old, open_failed,
	    { "hw_params error=EINVAL", "close captured=0" } },
	{ "sw_params_refused", { "sw_params" }, AudioBefore::old, open_failed,
	    { "sw_params error=EINVAL", "close captured=0" } },
	{ "no_frame_buffer", { "malloc=384000" }, AudioBefore::old,
	    "failed to allocate frames\n", { "close captured=0" } },
	{ "nothing_captured", { nullptr, "0" }, AudioBefore::old, "",
	    { "close captured=0" } },
	{ "read_error", { "eio" }, AudioBefore::old,
	    "error: cannot read stream data: Input/output error\n",
	    { "close captured=0" } },
	{ "overrun_persists", { "xrun_always" }, AudioBefore::old,
	    "error: cannot read stream data: Broken pipe\n",
	    { "close captured=0" } },
	{ "read_only_file", {}, AudioBefore::read_only, write_denied,
	    { "close captured=48000" } },
	{ "read_only_directory", {}, AudioBefore::read_only_dir, write_denied,
	    { "close captured=48000" } },
	{ "directory", {}, AudioBefore::dir,
	    "failed to open 'audio.raw' for writing: Is a directory\n",
	    { "close captured=48000" } },
	{ "disk_full", {}, AudioBefore::dev_full,
	    "failed to write 'audio.raw': No space left on device\n",
	    { "close captured=48000" } },
	/* So short that stdio holds it all until the close. */
	{ "disk_full_at_close", { nullptr, "100" }, AudioBefore::dev_full,
	    "failed to write 'audio.raw': No space left on device\n",
	    { "close captured=100" } },
	{ "device_stalls", { "stall" }, AudioBefore::old, "",
	    { "readi asked=48000 result=0", "close captured=0" } },
	{ "prepare_refused", { "prepare=1" }, AudioBefore::old, open_failed,
	    { "prepare error=EIO", "close captured=0" } },
	{ "prepare_refused_after_overrun", { "xrun_at=24000,prepare=2" },
	    AudioBefore::old,
	    "error: cannot prepare stream: Input/output error\n",
	    { "prepare error=EIO", "close captured=24000" } },
};

/* Whatever stood at audio.raw is still there as it was. */
testing::AssertionResult intact(AudioBefore before, const std::string &path)
{
	struct stat st;
	bool there = lstat(path.c_str(), &st) == 0;
	bool ok = false;

	switch (before) {
	case AudioBefore::old:
	case AudioBefore::read_only:
		ok = has_old_contents(path);
		break;
	case AudioBefore::read_only_dir:
		ok = !there && errno == ENOENT;
		break;
	case AudioBefore::dir:
		ok = there && S_ISDIR(st.st_mode);
		break;
	case AudioBefore::dev_full:
		ok = there && S_ISLNK(st.st_mode);
		break;
	default:
		break;
	}
	if (ok)
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << path << " was changed";
}

using RawcapFails = WithScratch<CaptureFailure>;

TEST_P(RawcapFails, ReportsAndKeepsFile)
{
	const CaptureFailure &c = GetParam();
	dir.prepare(c.before);
	Result r = dir.run(rawcap_path(), c.card);
	auto log = dir.log();

	expect_exit(r, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, c.err);
	EXPECT_TRUE(intact(c.before, dir.audio()));
	for (const auto &line : c.log)
		EXPECT_TRUE(has_line(log, line)) << line << "\n" << joined(log);
	expect_faults_fired(log, c.card.fault);
}

INSTANTIATE_TEST_SUITE_P(, RawcapFails, testing::ValuesIn(capture_failures),
    row_name<CaptureFailure>);

struct BadFault : Named {
	const char *fault;
	const char *err;
};

/* What the card does not understand stops the program before it runs: a
 * fault it dropped would pass on the fault-free path. */
const BadFault bad_faults[] = {
	{ "unknown_name", "xrn_at=5", "vcard: unknown fault 'xrn_at'\n" },
	{ "unknown_after_known", "xrun,eoi", "vcard: unknown fault 'eoi'\n" },
	{ "capitals", "XRUN", "vcard: unknown fault 'XRUN'\n" },
	{ "space", " eio", "vcard: unknown fault ' eio'\n" },
	{ "number_missing", "xrun_at", "vcard: fault 'xrun_at' needs =<n>\n" },
	{ "number_not_taken", "stall=3",
	    "vcard: fault 'stall' takes no number: 'stall=3'\n" },
	{ "number_empty", "stop_at=",
	    "vcard: fault 'stop_at' needs a whole number from 0: "
	    "'stop_at='\n" },
	{ "not_a_number", "xrun_at=abc",
	    "vcard: fault 'xrun_at' needs a whole number from 0: "
	    "'xrun_at=abc'\n" },
	{ "number_with_tail", "malloc=10x",
	    "vcard: fault 'malloc' needs a whole number from 0: "
	    "'malloc=10x'\n" },
	{ "negative", "read_short=-1",
	    "vcard: fault 'read_short' needs a whole number from 0: "
	    "'read_short=-1'\n" },
	{ "too_large", "xrun_at=99999999999999999999",
	    "vcard: fault 'xrun_at' needs a whole number from 0: "
	    "'xrun_at=99999999999999999999'\n" },
	{ "chunk_of_none", "chunk=0",
	    "vcard: fault 'chunk' needs a whole number from 1: 'chunk=0'\n" },
	{ "xrun_every_none", "xrun_every=0",
	    "vcard: fault 'xrun_every' needs a whole number from 1: "
	    "'xrun_every=0'\n" },
	{ "prepare_zeroth", "prepare=0",
	    "vcard: fault 'prepare' needs a whole number from 1: "
	    "'prepare=0'\n" },
	{ "empty_word", "xrun,,eio", "vcard: empty fault in 'xrun,,eio'\n" },
	{ "trailing_comma", "eio,", "vcard: empty fault in 'eio,'\n" },
};

using CardRefusesFault = WithScratch<BadFault>;

TEST_P(CardRefusesFault, StopsTheProgram)
{
	const BadFault &b = GetParam();
	dir.prepare(AudioBefore::old);
	Result r = dir.run(rawcap_path(), { b.fault });

	expect_exit(r, EX_CONFIG);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, b.err);
	EXPECT_TRUE(has_old_contents(dir.audio()));
	EXPECT_EQ(dir.log(), std::vector<std::string>{}) << joined(dir.log());
}

INSTANTIATE_TEST_SUITE_P(, CardRefusesFault, testing::ValuesIn(bad_faults),
    row_name<BadFault>);

} // namespace
