// SPDX-License-Identifier: MIT
#include "harness.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../elf_class.h"
#include "../vcard/fault_words.h"
#include "../vcard/preload.h"
#include "../vcard/tables.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

/* Long enough for qemu or a sanitized build; a busy device opened blocking
 * sleeps 30 s on the card and must not get through. */
constexpr int deadline_seconds = 20;
constexpr uid_t nobody = 65534;
constexpr time_t old_mtime = 1000000000;
const char old_contents[] = "left by an earlier run\n";

std::string from_env(const char *name, const char *built)
{
	const char *v = getenv(name);
	return v != nullptr && *v != '\0' ? v : built;
}

std::vector<std::string> words(const std::string &s)
{
	std::vector<std::string> w;
	std::istringstream in(s);
	for (std::string word; in >> word;)
		w.push_back(word);
	return w;
}

void must(bool ok, const std::string &what)
{
	if (!ok)
		throw std::runtime_error(what + ": " + strerror(errno));
}

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), (std::streamsize)bytes.size());
	f.close();
	if (!f)
		throw std::runtime_error("cannot write " + path);
}

void make_old(const std::string &path)
{
	write_file(path, old_contents);
	struct timespec t[2] = { { old_mtime, 0 }, { old_mtime, 0 } };
	must(utimensat(AT_FDCWD, path.c_str(), t, 0) == 0, "utimensat " + path);
}

int chown_one(const char *path, const struct stat *, int, struct FTW *)
{
	return lchown(path, nobody, nobody);
}

int remove_one(const char *path, const struct stat *, int, struct FTW *)
{
	return remove(path);
}

bool needs_unprivileged(AudioBefore t)
{
	return t == AudioBefore::read_only || t == AudioBefore::read_only_dir ||
	    t == AudioBefore::unreadable;
}

void drain_into(int fd, std::string &to, bool &open)
{
	char buf[4096];
	ssize_t n = read(fd, buf, sizeof buf);
	if (n > 0)
		to.append(buf, n);
	else if (n == 0 || errno != EINTR)
		open = false;
}

/* Collects both pipes (-1: one not read) until the child exits or the
 * deadline passes. */
void collect(pid_t pid, int out, int err, Result &r)
{
	auto deadline = std::chrono::steady_clock::now() +
	    std::chrono::seconds(deadline_seconds);
	bool out_open = out >= 0, err_open = err >= 0;
	int st = 0;

	for (;;) {
		auto left = std::chrono::duration_cast<
		    std::chrono::milliseconds>(deadline -
		    std::chrono::steady_clock::now())
				.count();
		if (left <= 0) {
			kill(-pid, SIGKILL);
			r.timed_out = true;
			waitpid(pid, &st, 0);
			break;
		}
		if (out_open || err_open) {
			struct pollfd p[2] = { { out_open ? out : -1, POLLIN,
						   0 },
				{ err_open ? err : -1, POLLIN, 0 } };
			if (poll(p, 2, (int)left) <= 0)
				continue;
			if (p[0].revents != 0)
				drain_into(out, r.out, out_open);
			if (p[1].revents != 0)
				drain_into(err, r.err, err_open);
			continue;
		}
		pid_t w = waitpid(pid, &st, WNOHANG);
		if (w == pid)
			break;
		usleep(10000);
	}
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

/*
 * A reader of the named pipe at path that opens it (as soon as a writer
 * does), takes up to `bytes` of it, all when 0, into the file at copy, and
 * goes away.  Only calls that are safe after a fork.
 */
pid_t start_reader(const std::string &path, const std::string &copy,
    off_t bytes)
{
	pid_t pid = fork();

	must(pid >= 0, "fork");
	if (pid > 0)
		return pid;
	int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
	    0644);
	char buf[4096];
	off_t left = bytes;
	ssize_t n = 1;

	while (in >= 0 && to >= 0 && n > 0 && (bytes == 0 || left > 0)) {
		size_t want = bytes == 0 || left > (off_t)sizeof(buf) ?
		    sizeof(buf) :
		    (size_t)left;
		n = read(in, buf, want);
		if (n > 0 && write(to, buf, (size_t)n) != n)
			n = -1;
		left -= n > 0 ? n : 0;
	}
	_exit(in >= 0 && to >= 0 && n >= 0 ? 0 : 1);
}

/* Where a scratch directory goes; a /dev/shm that is not a tmpfs fails the
 * case rather than quietly testing another file system. */
std::string scratch_parent(ScratchOn on)
{
	struct statfs fs;

	switch (on) {
	case ScratchOn::temp:
		break;
	case ScratchOn::tmpfs:
		must(statfs("/dev/shm", &fs) == 0, "statfs /dev/shm");
		if (fs.f_type != TMPFS_MAGIC)
			throw std::runtime_error("/dev/shm is not a tmpfs");
		return "/dev/shm";
	case ScratchOn::build_tree:
		return RAWTOOLS_BUILD_DIR;
	}
	return std::filesystem::temp_directory_path().string();
}

} // namespace

std::string rawcap_path()
{
	return from_env("RAWTOOLS_RAWCAP", RAWTOOLS_RAWCAP_PATH);
}

std::string rawplay_path()
{
	return from_env("RAWTOOLS_RAWPLAY", RAWTOOLS_RAWPLAY_PATH);
}

/* Asked of the program itself, so that one driver judges a 32-bit build
 * under emulation and a 64-bit one natively. */
int long_bits_of(const std::string &program)
{
	return elf_class_bits(read_file(program));
}

Scratch::Scratch(ScratchOn on)
{
	/* The card runs from here (see run), so every case preloads it from a
	 * directory whose name holds what a checkout's path may: a space,
	 * both quotes, a letter beyond ASCII. */
	std::string templ = scratch_parent(on) +
	    "/rawtools case \u00e4'\"q.XXXXXX";
	must(mkdtemp(&templ[0]) != nullptr, "mkdtemp");
	root_ = templ;
	run_dir_ = root_ + "/run";
	must(mkdir(run_dir_.c_str(), 0755) == 0, "mkdir " + run_dir_);
	/* The card opens its log O_APPEND; make it first so an unprivileged
	 * program can write it too. */
	write_file(root_ + "/card.log", "");
}

Scratch::~Scratch()
{
	if (fifo_writer_ >= 0)
		close(fifo_writer_);
	if (reader_ > 0) {
		kill(reader_, SIGKILL);
		waitpid(reader_, nullptr, 0);
	}
	chmod(run_dir_.c_str(), 0755);
	nftw(root_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

void Scratch::prepare(AudioBefore before, off_t size)
{
	std::string a = audio();

	switch (before) {
	case AudioBefore::absent:
	case AudioBefore::read_only_dir:
		break;
	case AudioBefore::old:
	case AudioBefore::read_only:
		make_old(a);
		break;
	case AudioBefore::data:
	case AudioBefore::unreadable:
		write_file(a, distinct_frames(size));
		break;
	case AudioBefore::sparse:
		write_file(a, "");
		must(truncate(a.c_str(), size) == 0, "truncate " + a);
		break;
	case AudioBefore::dir:
		must(mkdir(a.c_str(), 0755) == 0, "mkdir " + a);
		break;
	case AudioBefore::dev_full:
		must(symlink("/dev/full", a.c_str()) == 0, "symlink " + a);
		break;
	case AudioBefore::dev_null:
		must(symlink("/dev/null", a.c_str()) == 0, "symlink " + a);
		break;
	case AudioBefore::fifo_reader:
		must(mkfifo(a.c_str(), 0644) == 0, "mkfifo " + a);
		reader_ = start_reader(a, root_ + "/reader.raw", size);
		break;
	case AudioBefore::fifo:
		must(mkfifo(a.c_str(), 0644) == 0, "mkfifo " + a);
		/* Linux opens a FIFO O_RDWR without waiting; holding a writer
		 * lets the program's read-only open return at once. */
		fifo_writer_ = open(a.c_str(), O_RDWR | O_CLOEXEC);
		must(fifo_writer_ >= 0, "open " + a);
		break;
	}
	if (!needs_unprivileged(before))
		return;

	/* Root ignores permission bits: the program runs as nobody, which
	 * owns the whole scratch tree except for the modes set below. */
	unprivileged_ = geteuid() == 0;
	if (unprivileged_)
		must(nftw(root_.c_str(), chown_one, 16, FTW_PHYS) == 0,
		    "chown " + root_);
	if (before == AudioBefore::read_only)
		must(chmod(a.c_str(), 0444) == 0, "chmod " + a);
	if (before == AudioBefore::unreadable)
		must(chmod(a.c_str(), 0) == 0, "chmod " + a);
	if (before == AudioBefore::read_only_dir)
		must(chmod(run_dir_.c_str(), 0555) == 0, "chmod " + run_dir_);
}

std::string Scratch::scratch_copy(const std::string &path) const
{
	namespace fs = std::filesystem;
	std::string copy = root_ + "/" + fs::path(path).filename().string();

	fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
	must(chmod(copy.c_str(), 0755) == 0, "chmod " + copy);
	return copy;
}

Result Scratch::run(const std::string &program, const Card &card,
    const std::vector<std::string> &args, Closed closed)
{
	std::vector<std::string> argv = words(from_env("RAWTOOLS_EMULATOR",
	    RAWTOOLS_EMULATOR_DEFAULT));
	std::string exe = program;
	/* The card always, and the program when run as nobody, who may not
	 * reach the build tree (a checkout in a private home), from copies in
	 * the scratch tree. */
	std::string vcard = scratch_copy(from_env("RAWTOOLS_VCARD",
	    RAWTOOLS_VCARD_PATH));
	if (unprivileged_)
		exe = scratch_copy(program);
	argv.push_back(exe);
	argv.insert(argv.end(), args.begin(), args.end());

	/* Programs built against a PCM library outside the system's
	 * directories find it through LD_LIBRARY_PATH, which the card's
	 * directory goes ahead of. */
	char preload[preload_var_size], search[preload_var_size];
	if (!preload_env(vcard.c_str(), preload, sizeof(preload), search,
		sizeof(search)))
		throw std::runtime_error("cannot preload " + vcard);
	std::vector<std::string> env = {
		preload,
		search,
		"VCARD_LOG=" + root_ + "/card.log",
		"VCARD_PLAYBACK=" + playback(),
	};
	if (card.fault != nullptr)
		env.push_back(std::string("VCARD_FAULT=") + card.fault);
	if (card.capture_frames != nullptr)
		env.push_back(std::string("VCARD_CAPTURE_FRAMES=") +
		    card.capture_frames);
	if (card.capture_file) {
		std::string src = root_ + "/capture.raw";
		write_file(src, capture_frames_file());
		env.push_back("VCARD_CAPTURE=" + src);
	}
	/* A sanitized build needs its options (the card is preloaded ahead
	 * of the runtime); a report then shows up as unexpected stderr. */
	for (const char *name : { "ASAN_OPTIONS", "UBSAN_OPTIONS" })
		if (const char *v = getenv(name))
			env.push_back(std::string(name) + "=" + v);

	std::vector<char *> cargv, cenv;
	for (auto &s : argv)
		cargv.push_back(&s[0]);
	cargv.push_back(nullptr);
	for (auto &s : env)
		cenv.push_back(&s[0]);
	cenv.push_back(nullptr);

	int out[2], err[2];
	must(pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
	/* A reader that has gone: what the program writes there fails. */
	if (closed.out) {
		close(out[0]);
		out[0] = -1;
	}
	if (closed.err) {
		close(err[0]);
		err[0] = -1;
	}
	pid_t pid = fork();
	must(pid >= 0, "fork");
	/* Its own process group, so that a kill takes any children along. */
	if (pid == 0) {
		setpgid(0, 0);
		int null = open("/dev/null", O_RDONLY);
		if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 ||
		    dup2(err[1], 2) < 0 || chdir(run_dir_.c_str()) != 0 ||
		    (unprivileged_ &&
			(setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
			    setuid(nobody) != 0))) {
			dprintf(err[1], "cannot set up the child: %s\n",
			    strerror(errno));
			_exit(126);
		}
		/* PATH is the driver's, for the emulator. */
		execvpe(cargv[0], cargv.data(), cenv.data());
		dprintf(2, "cannot run %s as uid %d: %s\n", cargv[0],
		    (int)getuid(), strerror(errno));
		_exit(127);
	}
	setpgid(pid, pid);
	close(out[1]);
	close(err[1]);
	Result r{ false, -1, {}, {} };
	collect(pid, out[0], err[0], r);
	if (out[0] >= 0)
		close(out[0]);
	if (err[0] >= 0)
		close(err[0]);
	return r;
}

std::string Scratch::read_by_reader()
{
	int st = 0;

	/* Gone once the program closed its end, or past the deadline. */
	for (int i = 0; reader_ > 0 && i < deadline_seconds * 100; i++) {
		if (waitpid(reader_, &st, WNOHANG) == reader_)
			reader_ = -1;
		else
			usleep(10000);
	}
	if (reader_ > 0)
		throw std::runtime_error("the reader of audio.raw is still "
					 "there");
	return read_file(root_ + "/reader.raw");
}

std::vector<std::string> Scratch::log() const
{
	std::vector<std::string> lines;
	std::istringstream in(read_file(root_ + "/card.log"));
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

std::string distinct_frames(size_t bytes)
{
	std::string s(bytes, '\0');
	for (size_t i = 0; i < bytes; i++) {
		/* An odd multiplier keeps the 32-bit samples distinct. */
		uint32_t sample = (uint32_t)(i / 4) * 2654435761u + 0x6a09e667u;
		s[i] = (char)(sample >> (8 * (i % 4)));
	}
	return s;
}

const std::string &capture_frames_file()
{
	/* A second stored, two lost to suspends, a few buffers to overruns. */
	static const std::string frames = distinct_frames((size_t)152000 * 8);
	return frames;
}

std::string read_file(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

bool has_old_contents(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
	    st.st_mtim.tv_sec == old_mtime && st.st_mtim.tv_nsec == 0 &&
	    read_file(path) == old_contents;
}

bool has_line(const std::vector<std::string> &log, const std::string &line)
{
	for (const auto &l : log)
		if (l == line)
			return true;
	return false;
}

bool has_run(const std::vector<std::string> &log,
    const std::vector<std::string> &lines)
{
	return lines.empty() ||
	    std::search(log.begin(), log.end(), lines.begin(), lines.end()) !=
	    log.end();
}

bool has_prefix(const std::vector<std::string> &log, const std::string &prefix)
{
	for (const auto &l : log)
		if (l.compare(0, prefix.size(), prefix) == 0)
			return true;
	return false;
}

std::string joined(const std::vector<std::string> &log)
{
	std::string s = "card log:\n";
	for (const auto &l : log)
		s += "  " + l + "\n";
	return s;
}

testing::AssertionResult same_bytes(const std::string &got,
    const std::string &want)
{
	size_t i = 0;
	while (i < got.size() && i < want.size() && got[i] == want[i])
		i++;
	if (i == got.size() && i == want.size())
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	    << got.size() << " bytes where " << want.size()
	    << " were due, first difference at offset " << i;
}

void expect_exit(const Result &r, int status)
{
	EXPECT_FALSE(r.timed_out)
	    << "killed after " << deadline_seconds << " s without exiting";
	EXPECT_EQ(r.status, status) << "stderr: " << r.err;
}

void expect_faults_fired(const std::vector<std::string> &log,
    const char *faults)
{
	const char *list = fault_words(faults);
	struct fault_word w;

	while (next_fault_word(&list, &w)) {
		std::string line = "fault " + std::string(w.text, w.name_len);
		EXPECT_TRUE(has_line(log, line)) << line << "\n" << joined(log);
	}
}

void expect_stream_setup(const std::vector<std::string> &log, char node)
{
	std::string open = std::string("open /dev/snd/pcmC0D0") + node + " " +
	    node + " nonblock=1";
	/* The card logs the programs' fopen of audio.raw too, and the faults
	 * of its reading: rawplay's come first; the device's open is the
	 * first line of the device. */
	auto first = log.begin();
	while (first != log.end() &&
	    (first->compare(0, 6, "fopen ") == 0 ||
		first->compare(0, 11, "fault read_") == 0))
		++first;
	ASSERT_TRUE(first != log.end()) << joined(log);
	EXPECT_EQ(*first, open) << joined(log);
	std::ostringstream hw, sw;
	hw << "hw_params access=" << access_name(request_access)
	   << " format=" << format_name(request_format)
	   << " channels=" << request_channels << " rate=" << request_rate
	   << " period_size=" << request_period_size
	   << " periods=" << request_periods
	   << " buffer_size=" << request_buffer_size;
	sw << "sw_params start_threshold=" << request_start_threshold
	   << " stop_threshold=" << request_stop_threshold
	   << " silence_threshold=" << request_silence_threshold
	   << " silence_size=" << request_silence_size
	   << " avail_min=" << request_avail_min;
	EXPECT_TRUE(has_line(log, hw.str())) << hw.str() << "\n" << joined(log);
	EXPECT_TRUE(has_line(log, sw.str())) << sw.str() << "\n" << joined(log);
}
