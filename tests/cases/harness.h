// SPDX-License-Identifier: MIT
/*
 * Runs the built programs on the virtual card: one scratch directory per
 * case, a clean environment that holds only the card's variables, stdout and
 * stderr captured apart, and a deadline that turns a hang into a failure.
 */
#ifndef RAWTOOLS_HARNESS_H
#define RAWTOOLS_HARNESS_H

#include <sys/types.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

/* What "audio.raw" is in the case's directory before the program runs. */
enum class AudioBefore {
	absent,
	old, /* a small file with an old modification time */
	read_only, /* the same, mode 0444, program runs unprivileged */
	read_only_dir, /* no file; the directory is 0555, unprivileged */
	data, /* distinct frames, `size` bytes */
	unreadable, /* data, mode 0000, unprivileged */
	sparse, /* a hole of `size` bytes */
	dir, /* a directory */
	dev_full, /* a symlink to /dev/full */
	dev_null, /* a symlink to /dev/null */
	fifo, /* a named pipe with a writer held open: cannot seek */
	/* a named pipe whose reader takes `size` bytes (all when 0) and
	 * goes away */
	fifo_reader,
};

/* The card's side of a case; nullptr leaves a variable unset. */
struct Card {
	const char *fault = nullptr;
	const char *capture_frames = nullptr;
	bool capture_file = false; /* VCARD_CAPTURE: capture_frames_file() */
};

/* The program's stdout or stderr a pipe whose reader has gone. */
struct Closed {
	bool out = false;
	bool err = false;
};

struct Result {
	bool timed_out;
	int status; /* exit status, or 128 + signal */
	std::string out;
	std::string err;
};

/* The file system a case's scratch directory lies on. */
enum class ScratchOn {
	temp, /* the temporary directory (TMPDIR, else /tmp) */
	tmpfs, /* /dev/shm, which must be a tmpfs */
	build_tree, /* the build directory's */
};

class Scratch {
public:
	explicit Scratch(ScratchOn on = ScratchOn::temp);
	~Scratch();
	Scratch(const Scratch &) = delete;
	Scratch &operator=(const Scratch &) = delete;

	void prepare(AudioBefore before, off_t size = 0);
	Result run(const std::string &program, const Card &card,
	    const std::vector<std::string> &args = {}, Closed closed = {});
	/* What the reader of a fifo_reader took, once it has gone. */
	std::string read_by_reader();

	std::string audio() const { return run_dir_ + "/audio.raw"; }
	std::string playback() const { return root_ + "/playback.raw"; }
	std::vector<std::string> log() const;

private:
	std::string scratch_copy(const std::string &path) const;

	std::string root_;
	std::string run_dir_;
	bool unprivileged_ = false;
	int fifo_writer_ = -1;
	pid_t reader_ = -1;
};

std::string rawcap_path();
std::string rawplay_path();
/* The bits of the program's long, 32 or 64, as its ELF class says; 0 for
 * a file that is neither. */
int long_bits_of(const std::string &program);

/* Frames that differ from each other and from the card's own pattern. */
std::string distinct_frames(size_t bytes);
/* What VCARD_CAPTURE delivers when Card::capture_file is set. */
const std::string &capture_frames_file();

std::string read_file(const std::string &path);
bool has_old_contents(const std::string &path);
bool has_line(const std::vector<std::string> &log, const std::string &line);
/* The lines one after the other, nothing between them. */
bool has_run(const std::vector<std::string> &log,
    const std::vector<std::string> &lines);
bool has_prefix(const std::vector<std::string> &log, const std::string &prefix);
std::string joined(const std::vector<std::string> &log);

/* Sizes and the first difference, instead of dumping binary data. */
testing::AssertionResult same_bytes(const std::string &got,
    const std::string &want);
void expect_exit(const Result &r, int status);

/* Each fault of a VCARD_FAULT list (nullptr: none) has fired: the card
 * logged "fault <name>" for it. */
void expect_faults_fired(const std::vector<std::string> &log,
    const char *faults);

/* How both programs must set the stream up, node 'c' or 'p'. */
void expect_stream_setup(const std::vector<std::string> &log, char node);

/* A table row is shown by its first field, `name`, instead of a dump of its
 * bytes.  gtest finds the printer by argument-dependent lookup alone: a
 * table in an unnamed namespace brings it in with `using ::operator<<;`. */
template <class Row,
    class = std::enable_if_t<std::is_same_v<decltype(Row::name), std::string>>>
std::ostream &operator<<(std::ostream &os, const Row &row)
{
	return os << row.name;
}

template <class Row>
class WithScratch : public testing::TestWithParam<Row> {
protected:
	Scratch dir;
};

template <class Row>
std::string row_name(const testing::TestParamInfo<Row> &info)
{
	return info.param.name;
}

#endif
