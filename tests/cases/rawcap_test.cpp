// SPDX-License-Identifier: MIT
/* rawcap: one second off the card into audio.raw, or a failure that leaves
 * an earlier audio.raw alone. */
#include "harness.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "../vcard/tables.h"

namespace {

using ::operator<<;

/* Where the capture skipped ahead: the frames stored when it came, and
 * the frames of the source lost there. */
struct Skip {
	size_t at, lost;
};

/* An overrun loses the card's buffer of frames. */
constexpr Skip overrun(size_t at)
{
	return { .at = at, .lost = request_buffer_size };
}

/* A suspend loses what came while the machine slept: the card's second. */
constexpr Skip suspend(size_t at)
{
	return { .at = at, .lost = request_rate };
}

struct Capture {
	std::string name;
	Card card;
	AudioBefore before = AudioBefore::absent;
	off_t before_size = 0;
	size_t bytes;
	std::vector<Skip> skips = {};
	/* A second cut short is stored, and is an error all the same. */
	const char *err = "";
	/* Lines the card must have logged one after the other. */
	std::vector<std::string> sequence = {};
	/* What the card logs of audio.raw after the device's close; none
	 * given: stored() */
	std::vector<std::string> file = {};
};

/* The last n lines of a log, or all of a shorter one. */
std::vector<std::string> last_lines(const std::vector<std::string> &log,
    size_t n)
{
	return { log.end() - (std::ptrdiff_t)std::min(n, log.size()),
		log.end() };
}

/* audio.raw opened, then flushed with all its bytes, and its directory
 * flushed when the file is new. */
std::vector<std::string> stored(size_t bytes, AudioBefore before)
{
	std::vector<std::string> lines = { "fopen audio.raw wb",
		"fsync audio.raw size=" + std::to_string(bytes) };

	if (before == AudioBefore::absent)
		lines.push_back("fsync .");
	return lines;
}

const char delivered_1000[] =
    "error: the device delivered 1000 of 48000 frames\n";

const Capture captures[] = {
	{ .name = "one_second",
	    .card = { .capture_file = true },
	    .bytes = 384000 },
	/* A shorter capture replaces a longer file of zeros whole. */
	{ .name = "partial_capture",
	    .card = { .capture_frames = "1000", .capture_file = true },
	    .before = AudioBefore::sparse,
	    .before_size = 400000,
	    .bytes = 8000,
	    .err = delivered_1000 },
	/* A device that stops giving frames: what it gave is kept. */
	{ .name = "device_stops",
	    .card = { .fault = "stop_at=1000", .capture_file = true },
	    .bytes = 8000,
	    .err = delivered_1000 },
	{ .name = "overrun_recovered",
	    .card = { .fault = "xrun", .capture_file = true },
	    .bytes = 384000 },
	{ .name = "overrun_mid_second",
	    .card = { .fault = "xrun_at=24000", .capture_file = true },
	    .bytes = 384000,
	    .skips = { overrun(24000) } },
	/* 896 frames are left, less than it takes to start a capture. */
	{ .name = "overrun_in_last_period",
	    .card = { .fault = "xrun_at=47104", .capture_file = true },
	    .bytes = 384000,
	    .skips = { overrun(47104) } },
	/* Progress in between: each overrun is a new one. */
	{ .name = "overruns_repeated",
	    .card = { .fault = "xrun_every=16000", .capture_file = true },
	    .bytes = 384000,
	    .skips = { overrun(16000), overrun(32000) } },
	/* Reads the device ends early go on where they stopped. */
	{ .name = "partial_reads",
	    .card = { .fault = "chunk=1000", .capture_file = true },
	    .bytes = 384000 },
	/* Resumed, the capture goes on running where it stood. */
	{ .name = "suspended_mid_second",
	    .card = { .fault = "suspend_at=24000", .capture_file = true },
	    .before = AudioBefore::old,
	    .bytes = 384000,
	    .skips = { suspend(24000) },
	    .sequence = { "fault suspend_at", "suspend",
		"readi asked=48000 result=24000",
		"readi asked=24000 result=-ESTRPIPE", "resume",
		"readi asked=24000 result=24000" } },
	{ .name = "suspended_in_last_period",
	    .card = { .fault = "suspend_at=47104", .capture_file = true },
	    .bytes = 384000,
	    .skips = { suspend(47104) },
	    .sequence = { "readi asked=48000 result=47104",
		"readi asked=896 result=-ESTRPIPE", "resume",
		"readi asked=896 result=896" } },
	/* A card still waking is asked again. */
	{ .name = "suspended_resume_waits",
	    .card = { .fault = "suspend_at=24000,resume_eagain=3",
		.capture_file = true },
	    .bytes = 384000,
	    .skips = { suspend(24000) },
	    .sequence = { "readi asked=24000 result=-ESTRPIPE",
		"fault resume_eagain", "resume error=EAGAIN",
		"fault resume_eagain", "resume error=EAGAIN",
		"fault resume_eagain", "resume error=EAGAIN", "resume",
		"readi asked=24000 result=24000" } },
	/* A card that cannot resume is prepared and started again: 896
	 * frames are too few to start it by reading. */
	{ .name = "suspended_cannot_resume",
	    .card = { .fault = "suspend_at=47104,resume_enosys",
		.capture_file = true },
	    .bytes = 384000,
	    .skips = { suspend(47104) },
	    .sequence = { "readi asked=896 result=-ESTRPIPE",
		"fault resume_enosys", "resume error=ENOSYS", "prepare",
		"start", "readi asked=896 result=896" } },
	/* So is one still waking when the layer stops asking. */
	{ .name = "suspended_resume_never_wakes",
	    .card = { .fault = "suspend_at=24000,resume_eagain=1000",
		.capture_file = true },
	    .bytes = 384000,
	    .skips = { suspend(24000) },
	    .sequence = { "resume error=EAGAIN", "prepare", "start",
		"readi asked=24000 result=24000" } },
	/* Progress in between: each suspend is a new one. */
	{ .name = "suspends_repeated",
	    .card = { .fault = "suspend_every=16000", .capture_file = true },
	    .bytes = 384000,
	    .skips = { suspend(16000), suspend(32000) } },
	/* What cannot be flushed to the storage may not be kept: written,
	 * and an error all the same. */
	{ .name = "file_not_flushed",
	    .card = { .fault = "fsync=1", .capture_file = true },
	    .bytes = 384000,
	    .err = "failed to write 'audio.raw': Input/output error\n",
	    .file = { "fopen audio.raw wb", "fault fsync",
		"fsync audio.raw size=384000 error=EIO" } },
	/* The name of a new file too. */
	{ .name = "directory_not_flushed",
	    .card = { .fault = "fsync=2", .capture_file = true },
	    .bytes = 384000,
	    .err = "failed to write 'audio.raw': Input/output error\n",
	    .file = { "fopen audio.raw wb", "fsync audio.raw size=384000",
		"fault fsync", "fsync . error=EIO" } },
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
	std::vector<std::string> file = c.file.empty() ?
	    stored(c.bytes, c.before) :
	    c.file;
	file.insert(file.begin(),
	    "close captured=" + std::to_string(c.bytes / 8));
	/* the device is closed before audio.raw is opened, and only then,
	 * and the file is flushed last */
	ASSERT_GE(log.size(), file.size()) << joined(log);
	std::vector<std::string> before(log.begin(),
	    log.end() - (std::ptrdiff_t)file.size());
	EXPECT_EQ(last_lines(log, file.size()), file) << joined(log);
	EXPECT_FALSE(has_prefix(before, "fopen ")) << joined(log);
	EXPECT_FALSE(has_prefix(before, "fsync ")) << joined(log);
	expect_faults_fired(log, c.card.fault);
}

INSTANTIATE_TEST_SUITE_P(, RawcapCaptures, testing::ValuesIn(captures),
    row_name<Capture>);

/* audio.raw a file with no storage behind it: a named pipe, a device. */
struct SpecialFile {
	std::string name;
	AudioBefore before;
	off_t reader_takes = 0; /* of a fifo_reader: all when 0 */
	int status = 0;
	const char *err = "";
	/* What the card logs of audio.raw after the device's close. */
	std::vector<std::string> file;
};

const SpecialFile special_files[] = {
	/* Nothing to flush (EINVAL): the second has gone where it goes. */
	{ .name = "fifo_read_whole",
	    .before = AudioBefore::fifo_reader,
	    .file = { "fopen audio.raw wb",
		"fsync audio.raw size=0 error=EINVAL" } },
	{ .name = "dev_null",
	    .before = AudioBefore::dev_null,
	    .file = { "fopen audio.raw wb",
		"fsync audio.raw size=0 error=EINVAL" } },
	/* A reader that goes away is a failed write, not a signal. */
	{ .name = "fifo_reader_quits",
	    .before = AudioBefore::fifo_reader,
	    .reader_takes = 1000,
	    .status = 1,
	    .err = "failed to write 'audio.raw': Broken pipe\n",
	    .file = { "fopen audio.raw wb" } },
};

using RawcapIntoSpecialFile = WithScratch<SpecialFile>;

TEST_P(RawcapIntoSpecialFile, WritesAndFlushesWhatHasStorage)
{
	const SpecialFile &f = GetParam();
	dir.prepare(f.before, f.reader_takes);
	Result r = dir.run(rawcap_path(), { .capture_file = true });
	auto log = dir.log();

	expect_exit(r, f.status);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, f.err);
	if (f.before == AudioBefore::fifo_reader) {
		size_t taken = f.reader_takes != 0 ? (size_t)f.reader_takes :
						     384000;
		EXPECT_TRUE(same_bytes(dir.read_by_reader(),
		    capture_frames_file().substr(0, taken)));
	}
	std::vector<std::string> file = f.file;
	file.insert(file.begin(), "close captured=48000");
	EXPECT_EQ(last_lines(log, file.size()), file) << joined(log);
}

INSTANTIATE_TEST_SUITE_P(, RawcapIntoSpecialFile,
    testing::ValuesIn(special_files), row_name<SpecialFile>);

struct CaptureFailure {
	std::string name;
	Card card = {};
	AudioBefore before = AudioBefore::absent;
	Closed closed = {};
	const char *err;
	std::vector<std::string> log = {}; /* lines the card must have logged */
};

const char open_failed[] = "failed to open PCM\n";
const char write_denied[] =
    "failed to open 'audio.raw' for writing: Permission denied\n";

const CaptureFailure capture_failures[] = {
	{ .name = "no_handle",
	    .card = { .fault = "calloc" },
	    .before = AudioBefore::old,
	    .err = "failed to allocate memory for PCM\n" },
	{ .name = "card_missing",
	    .card = { .fault = "enoent" },
	    .before = AudioBefore::old,
	    .err = open_failed,
	    .log = { "open /dev/snd/pcmC0D0c error=ENOENT" } },
	/* Opened blocking, a busy node sleeps past the deadline. */
	{ .name = "card_busy",
	    .card = { .fault = "ebusy" },
	    .before = AudioBefore::old,
	    .err = open_failed,
	    .log = { "open /dev/snd/pcmC0D0c error=EBUSY" } },
	{ .name = "hw_params_refused",
	    .card = { .fault = "hw_params" },
	    .before = AudioBefore::old,
	    .err = open_failed,
	    .log = { "hw_params error=EINVAL", "close captured=0" } },
	{ .name = "sw_params_refused",
	    .card = { .fault = "sw_params" },
	    .before = AudioBefore::old,
	    .err = open_failed,
	    .log = { "sw_params error=EINVAL", "close captured=0" } },
	{ .name = "no_frame_buffer",
	    .card = { .fault = "malloc=384000" },
	    .before = AudioBefore::old,
	    .err = "failed to allocate frames\n",
	    .log = { "close captured=0" } },
	{ .name = "nothing_captured",
	    .card = { .capture_frames = "0" },
	    .before = AudioBefore::old,
	    .err = "",
	    .log = { "close captured=0" } },
	{ .name = "read_error",
	    .card = { .fault = "eio" },
	    .before = AudioBefore::old,
	    .err = "error: cannot read stream data: Input/output error\n",
	    .log = { "close captured=0" } },
	{ .name = "overrun_persists",
	    .card = { .fault = "xrun_always" },
	    .before = AudioBefore::old,
	    .err = "error: cannot read stream data: Broken pipe\n",
	    .log = { "close captured=0" } },
	{ .name = "read_only_file",
	    .before = AudioBefore::read_only,
	    .err = write_denied,
	    .log = { "close captured=48000" } },
	{ .name = "read_only_directory",
	    .before = AudioBefore::read_only_dir,
	    .err = write_denied,
	    .log = { "close captured=48000" } },
	{ .name = "directory",
	    .before = AudioBefore::dir,
	    .err = "failed to open 'audio.raw' for writing: Is a directory\n",
	    .log = { "close captured=48000" } },
	{ .name = "disk_full",
	    .before = AudioBefore::dev_full,
	    .err = "failed to write 'audio.raw': No space left on device\n",
	    .log = { "close captured=48000" } },
	/* So short that stdio holds it all until the close. */
	{ .name = "disk_full_at_close",
	    .card = { .capture_frames = "100" },
	    .before = AudioBefore::dev_full,
	    .err = "failed to write 'audio.raw': No space left on device\n",
	    .log = { "close captured=100" } },
	{ .name = "device_stalls",
	    .card = { .fault = "stall" },
	    .before = AudioBefore::old,
	    .err = "",
	    .log = { "readi asked=48000 result=0", "close captured=0" } },
	{ .name = "prepare_refused",
	    .card = { .fault = "prepare=1" },
	    .before = AudioBefore::old,
	    .err = open_failed,
	    .log = { "prepare error=EIO", "close captured=0" } },
	{ .name = "prepare_refused_after_overrun",
	    .card = { .fault = "xrun_at=24000,prepare=2" },
	    .before = AudioBefore::old,
	    .err = "error: cannot prepare stream: Input/output error\n",
	    .log = { "prepare error=EIO", "close captured=24000" } },
	{ .name = "restart_refused_after_overrun",
	    .card = { .fault = "xrun_at=24000,start" },
	    .before = AudioBefore::old,
	    .err = "error: cannot restart stream: Input/output error\n",
	    .log = { "start error=EIO", "close captured=24000" } },
	/* A recovery from a suspend that fails is an error like any other. */
	{ .name = "suspended_prepare_refused",
	    .card = { .fault = "suspend_at=24000,resume_enosys,prepare=2" },
	    .before = AudioBefore::old,
	    .err = "error: cannot prepare stream: Input/output error\n",
	    .log = { "resume error=ENOSYS", "prepare error=EIO",
		"close captured=24000" } },
	{ .name = "suspended_restart_refused",
	    .card = { .fault = "suspend_at=24000,resume_enosys,start" },
	    .before = AudioBefore::old,
	    .err = "error: cannot restart stream: Input/output error\n",
	    .log = { "resume error=ENOSYS", "prepare", "start error=EIO",
		"close captured=24000" } },
	{ .name = "suspended_never_wakes_prepare_refused",
	    .card = { .fault =
			  "suspend_at=24000,resume_eagain=1000,prepare=2" },
	    .before = AudioBefore::old,
	    .err = "error: cannot prepare stream: Input/output error\n",
	    .log = { "resume error=EAGAIN", "prepare error=EIO",
		"close captured=24000" } },
	/* Suspended again with no frame in between. */
	{ .name = "suspend_persists",
	    .card = { .fault = "suspend_always" },
	    .before = AudioBefore::old,
	    .err = "error: cannot read stream data: Streams pipe error\n",
	    .log = { "resume", "close captured=0" } },
	/* A message on a closed pipe is no death by SIGPIPE. */
	{ .name = "message_to_closed_pipe",
	    .card = { .fault = "enoent" },
	    .before = AudioBefore::old,
	    .closed = { .err = true },
	    .err = "" },
	/* A USB card unplugged mid-second: the frames it gave are not kept. */
	{ .name = "device_unplugged",
	    .card = { .fault = "unplug=24000" },
	    .before = AudioBefore::old,
	    .err = "error: cannot read stream data: No such device\n",
	    .log = { "readi asked=24000 result=-ENODEV",
		"close captured=24000" } },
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
	Result r = dir.run(rawcap_path(), c.card, {}, c.closed);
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
