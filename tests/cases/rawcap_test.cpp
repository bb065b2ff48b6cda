// SPDX-License-Identifier: MIT
/* rawcap: one second off the card into audio.raw, or a failure that leaves
 * an earlier audio.raw alone. */
#include "harness.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include "../vcard/tables.h"

namespace {

/* Where the capture skipped ahead: the frames stored when it came, and
 * the frames of the source lost there. */
struct Skip {
	size_t at, lost;
};

/* An overrun loses the card's buffer of frames. */
constexpr Skip overrun(size_t at)
{
	return { at, request_buffer_size };
}

/* A suspend loses what came while the machine slept: the card's second. */
constexpr Skip suspend(size_t at)
{
	return { at, 48000 };
}

struct Capture : Named {
	Card card;
	AudioBefore before;
	off_t before_size;
	size_t bytes;
	std::vector<Skip> skips = {};
	/* A second cut short is stored, and is an error all the same. */
	const char *err = "";
	/* Lines the card must have logged one after the other. */
	std::vector<std::string> sequence = {};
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
	    AudioBefore::absent, 0, 384000, { overrun(24000) } },
	/* 896 frames are left, less than it takes to start a capture. */
	{ "overrun_in_last_period", { "xrun_at=47104", nullptr, true },
	    AudioBefore::absent, 0, 384000, { overrun(47104) } },
	/* Progress in between: each overrun is a new one. */
	{ "overruns_repeated", { "xrun_every=16000", nullptr, true },
	    AudioBefore::absent, 0, 384000,
	    { overrun(16000), overrun(32000) } },
	/* Reads the device ends early go on where they stopped. */
	{ "partial_reads", { "chunk=1000", nullptr, true }, AudioBefore::absent,
	    0, 384000 },
	/* Resumed, the capture goes on running where it stood. */
	{ "suspended_mid_second", { "suspend_at=24000", nullptr, true },
	    AudioBefore::old, 0, 384000, { suspend(24000) }, "",
	    { "fault suspend_at", "suspend", "readi asked=48000 result=24000",
		"readi asked=24000 result=-ESTRPIPE", "resume",
		"readi asked=24000 result=24000" } },
	{ "suspended_in_last_period", { "suspend_at=47104", nullptr, true },
	    AudioBefore::absent, 0, 384000, { suspend(47104) }, "",
	    { "readi asked=48000 result=47104",
		"readi asked=896 result=-ESTRPIPE", "resume",
		"readi asked=896 result=896" } },
	/* A card still waking is asked again. */
	{ "suspended_resume_waits",
	    { "suspend_at=24000,resume_eagain=3", nullptr, true },
	    AudioBefore::absent, 0, 384000, { suspend(24000) }, "",
	    { "readi asked=24000 result=-ESTRPIPE", "fault resume_eagain",
		"resume error=EAGAIN", "fault resume_eagain",
		"resume error=EAGAIN", "fault resume_eagain",
		"resume error=EAGAIN", "resume",
		"readi asked=24000 result=24000" } },
	/* A card that cannot resume is prepared and started again: 896
	 * frames are too few to start it by reading. */
	{ "suspended_cannot_resume",
	    { "suspend_at=47104,resume_enosys", nullptr, true },
	    AudioBefore::absent, 0, 384000, { suspend(47104) }, "",
	    { "readi asked=896 result=-ESTRPIPE", "fault resume_enosys",
		"resume error=ENOSYS", "prepare", "start",
		"readi asked=896 result=896" } },
	/* So is one still waking when the layer stops asking. */
	{ "suspended_resume_never_wakes",
	    { "suspend_at=24000,resume_eagain=1000", nullptr, true },
	    AudioBefore::absent, 0, 384000, { suspend(24000) }, "",
	    { "resume error=EAGAIN", "prepare", "start",
		"readi asked=24000 result=24000" } },
	/* Progress in between: each suspend is a new one. */
	{ "suspends_repeated", { "suspend_every=16000", nullptr, true },
	    AudioBefore::absent, 0, 384000,
	    { suspend(16000), suspend(32000) } },
};

/* The first `bytes` of the card's capture file as it reaches the program,
 * with the frames lost at each skip left out. */
std::string delivered(size_t bytes, const std::vector<Skip> &skips)
{
	const std::string &src = capture_frames_file();
	std::string out;
	size_t lost = 0;

	for (const Skip &k : skips) {
		out += src.substr(out.size() + lost, k.at * 8 - out.size());
		lost += k.lost * 8;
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
	    delivered(c.bytes, c.skips)));
	EXPECT_TRUE(has_run(log, c.sequence)) << joined(log);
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
	{ "restart_refused_after_overrun", { "xrun_at=24000,start" },
	    AudioBefore::old,
	    "error: cannot restart stream: Input/output error\n",
	    { "start error=EIO", "close captured=24000" } },
	/* A recovery from a suspend that fails is an error like any other. */
	{ "suspended_prepare_refused",
	    { "suspend_at=24000,resume_enosys,prepare=2" }, AudioBefore::old,
	    "error: cannot prepare stream: Input/output error\n",
	    { "resume error=ENOSYS", "prepare error=EIO",
		"close captured=24000" } },
	{ "suspended_restart_refused",
	    { "suspend_at=24000,resume_enosys,start" }, AudioBefore::old,
	    "error: cannot restart stream: Input/output error\n",
	    { "resume error=ENOSYS", "prepare", "start error=EIO",
		"close captured=24000" } },
	{ "suspended_never_wakes_prepare_refused",
	    { "suspend_at=24000,resume_eagain=1000,prepare=2" },
	    AudioBefore::old,
	    "error: cannot prepare stream: Input/output error\n",
	    { "resume error=EAGAIN", "prepare error=EIO",
		"close captured=24000" } },
	/* Suspended again with no frame in between. */
	{ "suspend_persists", { "suspend_always" }, AudioBefore::old,
	    "error: cannot read stream data: Streams pipe error\n",
	    { "resume", "close captured=0" } },
	/* A USB card unplugged mid-second: the frames it gave are not kept. */
	{ "device_unplugged", { "unplug=24000" }, AudioBefore::old,
	    "error: cannot read stream data: No such device\n",
	    { "readi asked=24000 result=-ENODEV", "close captured=24000" } },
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

/* Each row exits 1 and leaves audio.raw as it was; it prints its line,
 * or nothing where nothing came. */
TEST_P(RawcapFails, ExitsWithStatus1AndKeepsFile)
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

} // namespace
