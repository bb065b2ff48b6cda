/* rawcap: one second off the card into audio.raw, or a failure that leaves
 * an earlier audio.raw alone. */
#include "harness.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

namespace {

struct Capture : Named {
	Card card;
	AudioBefore before;
	off_t before_size;
	size_t bytes;
};

const Capture captures[] = {
	{"one_second", {nullptr, nullptr, true}, AudioBefore::absent, 0, 384000},
	/* A shorter capture replaces a longer file of zeros whole. */
	{"partial_capture", {nullptr, "1000", true}, AudioBefore::sparse, 400000,
	    8000},
	{"overrun_recovered", {"xrun", nullptr, true}, AudioBefore::absent, 0,
	    384000},
};

using RawcapCaptures = WithScratch<Capture>;

TEST_P(RawcapCaptures, StoresFramesAsDelivered)
{
	const Capture &c = GetParam();
	dir.prepare(c.before, c.before_size);
	Result r = dir.run(rawcap_path(), c.card);
	auto log = dir.log();

	expect_exit(r, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(same_bytes(read_file(dir.audio()),
	    capture_frames_file().substr(0, c.bytes)));
	expect_stream_setup(log, 'c');
	std::string closed = "close captured=" + std::to_string(c.bytes / 8);
	/* the device is closed before audio.raw is opened */
	ASSERT_GE(log.size(), 2u) << joined(log);
	EXPECT_EQ(log[log.size() - 2], closed) << joined(log);
	EXPECT_EQ(log.back(), "fopen audio.raw wb") << joined(log);
}

INSTANTIATE_TEST_SUITE_P(, RawcapCaptures, testing::ValuesIn(captures),
    row_name<Capture>);

struct CaptureFailure : Named {
	Card card;
	AudioBefore before;
	const char *err;
	std::vector<std::string> log;	/* lines the card must have logged */
};

const char open_failed[] = "failed to open PCM\n";
const char write_denied[] =
    "failed to open 'audio.raw' for writing: Permission denied\n";

const CaptureFailure capture_failures[] = {
	{"no_handle", {"calloc"}, AudioBefore::old,
	    "failed to allocate memory for PCM\n", {}},
	{"card_missing", {"enoent"}, AudioBefore::old, open_failed,
	    {"open /dev/snd/pcmC0D0c error=ENOENT"}},
	/* Opened blocking, a busy node sleeps past the deadline. */
	{"card_busy", {"ebusy"}, AudioBefore::old, open_failed,
	    {"open /dev/snd/pcmC0D0c error=EBUSY"}},
	{"hw_params_refused", {"hw_params"}, AudioBefore::old, open_failed,
	    {"hw_params error=EINVAL", "close captured=0"}},
	{"sw_params_refused", {"sw_params"}, AudioBefore::old, open_failed,
	    {"sw_params error=EINVAL", "close captured=0"}},
	{"no_frame_buffer", {"malloc=384000"}, AudioBefore::old,
	    "failed to allocate frames\n", {"close captured=0"}},
	{"nothing_captured", {nullptr, "0"}, AudioBefore::old, "",
	    {"close captured=0"}},
	{"read_error", {"eio"}, AudioBefore::old,
	    "error: cannot read stream data: Input/output error\n",
	    {"close captured=0"}},
	{"overrun_persists", {"xrun_always"}, AudioBefore::old,
	    "error: cannot read stream data: Broken pipe\n",
	    {"close captured=0"}},
	{"read_only_file", {}, AudioBefore::read_only, write_denied,
	    {"close captured=48000"}},
	{"read_only_directory", {}, AudioBefore::read_only_dir, write_denied,
	    {"close captured=48000"}},
	{"directory", {}, AudioBefore::dir,
	    "failed to open 'audio.raw' for writing: Is a directory\n",
	    {"close captured=48000"}},
	{"disk_full", {}, AudioBefore::dev_full,
	    "failed to write 'audio.raw': No space left on device\n",
	    {"close captured=48000"}},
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
}

INSTANTIATE_TEST_SUITE_P(, RawcapFails, testing::ValuesIn(capture_failures),
    row_name<CaptureFailure>);

} // namespace
