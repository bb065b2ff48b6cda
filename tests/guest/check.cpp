// SPDX-License-Identifier: MIT
/*
 * check: the expectations of the guest cases, on snd-aloop and on the
 * virtio card (see guest-tests, which only starts the processes and leaves
 * what they did in a directory).
 *
 *   check gen COUNT FILE [FIRST]
 *       COUNT stereo S32_LE frames, each one distinct and none silent,
 *       from signal frame FIRST on (default 0)
 *   check suspended DIR
 *       exits 0 if the trace in DIR shows that a system suspend met the
 *       program, 1 if not (the case is made again)
 *   check suspended-before-silence DIR
 *       the same for a suspend that met rawplay's write of the silence
 *       after its last frames, held back at its entry
 *   check N NAME KIND DIR [ARG...]
 *       judges case N, NAME, from DIR and prints its verdict as TAP
 *       (tap.h): "ok N NAME" or "not ok N NAME", then "# " lines, each
 *       reason of a failure and then the notes on what the case saw
 *
 * DIR holds what the case left: the program's exit status ("status"), its
 * "out" and "err", what strace saw ("trace": its open calls, or for a
 * capture the calls that failed, overruns among them; all its ioctls when
 * suspended), the point of a stalled or suspended run ("stopped": the
 * frame, empty if it never got there), "audio.raw", the far end's
 * "capture.raw", and "harness", a line for each thing the case's setup
 * could not do (the far end failed).
 *
 * Kinds and their arguments:
 *   capture SIGNAL     rawcap while the far end plays SIGNAL
 *   capture-own-timer SIGNAL   the same, snd-aloop on its own timer
 *   playback           rawplay of audio.raw, the far end records
 *   nodrain            the same by a program that does not drain: the
 *                      negative control, it must lose the tail
 *   busy               a program on a device another process holds
 *   read-error         rawplay of a file whose read fails
 *   capture-stall SIGNAL AT    rawcap held off past the buffer at frame AT
 *   playback-stall AT          rawplay held off likewise
 *   capture-suspend SIGNAL AT  the system suspended while rawcap is at AT
 *   playback-suspend AT        likewise rawplay
 *   sparse SIZE RAWPLAY        rawplay of a sparse audio.raw of SIZE bytes
 *   power-cut                  what rawcap's disk kept through a power cut
 *                              (DIR/rawcap), and arecord's (DIR/arecord)
 * and on the virtio card, whose far end is the host:
 *   host-capture               rawcap of the host's source
 *   host-capture-suspend AT    the system suspended while rawcap is at AT
 *   host-playback WAV          rawplay into the host's file WAV, judged on
 *                              the host from the directory the guest
 *                              brought back (its "first" frame and "size")
 *   host-playback-suspend WAV  likewise, the system suspended
 *   host-playback-suspend-silence WAV  likewise, suspended between the
 *                              write of the last frames and that of the
 *                              silence after them
 *
 * Exits 0 when it gave a verdict, whatever the verdict, and 2 when it
 * cannot (usage).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../tap.h"
#include "program_messages.h"
#include "stream_facts.h"

/* The stream of both ends, as the tests know it (tests/stream.facts): a
 * second of frames, and the period. */
static const size_t second = stream_rate;
static const size_t period = stream_period_size;
static const size_t buffer = (size_t)stream_period_size * stream_periods;

struct frame {
	uint32_t left;
	uint32_t right;
};
static_assert((size_t)stream_channels * stream_sample_bytes == sizeof(frame),
    "a frame of the facts is a stereo pair of 32-bit samples");

/* What the judgement of a case found: what went wrong, in words, and
 * notes on what it saw, which follow its verdict as "# " lines. */
struct reasons : std::vector<std::string> {
	std::vector<std::string> notes;
};

static bool same(const frame &a, const frame &b)
{
	return a.left == b.left && a.right == b.right;
}

static bool silent(const frame &f)
{
	return f.left == 0 && f.right == 0;
}

/* Frame i: the left sample counts, the right one scrambles the count, so a
 * lost, repeated, swapped or shifted sample cannot pass as another frame. */
static frame signal_frame(uint32_t i)
{
	return frame{ i + 1, ((i + 1) * 2654435761u) ^ 0x80000001u };
}

static int gen(const char *count_arg, const char *path, const char *first_arg)
{
	unsigned long count = strtoul(count_arg, NULL, 10);
	uint32_t first = strtoul(first_arg, NULL, 10);
	std::vector<unsigned char> bytes(count * 8);
	FILE *file;
	bool written;

	for (uint32_t i = 0; i < count; i++) {
		frame f = signal_frame(first + i);
		for (int b = 0; b < 4; b++) {
			bytes[i * 8 + b] = f.left >> (8 * b);
			bytes[i * 8 + 4 + b] = f.right >> (8 * b);
		}
	}
	file = fopen(path, "wb");
	if (file == NULL) {
		perror(path);
		return 1;
	}
	written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
	if (fclose(file) != 0 || !written) {
		perror(path);
		return 1;
	}
	return 0;
}

/* The little-endian frame at byte i of a file's bytes. */
static frame frame_at(const std::string &bytes, size_t i)
{
	const unsigned char *b = (const unsigned char *)bytes.data() + i;
	frame f;

	f.left = b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
	f.right = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
	return f;
}

static std::string at(const std::string &dir, const char *name)
{
	return dir + "/" + name;
}

/* A file that cannot be read whole counts as missing. */
static bool slurp(const std::string &path, std::string &text)
{
	FILE *file = fopen(path.c_str(), "rb");
	char chunk[4096];
	size_t n;
	bool whole;

	text.clear();
	if (file == NULL)
		return false;
	do {
		n = fread(chunk, 1, sizeof(chunk), file);
		text.append(chunk, n);
	} while (n == sizeof(chunk));
	whole = ferror(file) == 0;
	fclose(file);
	return whole;
}

/* The first 200 bytes of a text, for a reason. */
static std::string excerpt(const std::string &text)
{
	std::string s = text.substr(0, 200);

	for (char &c : s) {
		if (c == '\n')
			c = '|';
	}
	return s;
}

/* Whole little-endian frames of a file; a partial last frame is left out. */
static bool load_frames(const std::string &path, std::vector<frame> &frames,
    reasons &why)
{
	std::string bytes;

	if (!slurp(path, bytes)) {
		why.push_back("no " + path.substr(path.rfind('/') + 1));
		return false;
	}
	for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
		frames.push_back(frame_at(bytes, i));
	return true;
}

/* How many silent frames open the capture, before its first sound. */
static size_t silent_lead(const std::vector<frame> &capture)
{
	size_t lead = 0;

	while (lead < capture.size() && silent(capture[lead]))
		lead++;
	return lead;
}

/* The signal frames a far end played: `count` of them from frame `base`
 * on, each as check gen made it. */
struct span {
	uint32_t base;
	size_t count;
};

/* Every signal frame there is: the host's source, however long it is. */
static const span whole_signal = { 0, UINT32_MAX };

/* How a capture walks through a span of the signal: after `lead` silent
 * frames the first sound is frame `first` of the span (-1: none), and it
 * reaches up to frame next - 1, jumping over the ranges in `skipped` (`jumps`
 * of them, `lost` frames in all, `wraps` of them exactly a buffer).  `stale`
 * frames repeat a signal frame already passed, at most `burst` of them between
 * two frames that move on, `repeats` runs of them exactly the buffer before
 * them in order, the first at `stale_at` in the capture; `quiet`
 * frames are silent after the first sound and `other` ones are not signal
 * frames at all, `status` of them the virtio device's status of a message (see
 * virtio_status). */
struct walk {
	size_t lead = 0;
	long first = -1;
	uint32_t next = 0;
	std::string skipped;
	size_t jumps = 0, lost = 0, wraps = 0, drops = 0;
	size_t stale = 0, burst = 0, repeats = 0, quiet = 0, other = 0;
	long stale_at = -1;
	size_t status = 0;
	std::string others;
};

/* What qemu's virtio sound device answers a capture message with, its
 * status (VIRTIO_SND_S_OK and a latency of 0): it writes it right after
 * the data it gave, so a message that comes back short has it among the
 * frames. */
static const frame virtio_status = { 0x8000, 0 };

/*
 * qemu holds 10 ms of the host's source for the virtio capture
 * (in.buffer-length in launch), and what its audio thread does not take
 * in time, late on a loaded machine, is gone before the guest could see
 * it: a skip of at most that many frames with no overrun in the guest,
 * seen once in a loaded run (480 frames after an overrun's buffer).  Two
 * are allowed in a capture of the host's source, nowhere else: the same
 * program loses nothing on the cable.
 */
static const size_t host_drop = 480;
static const long host_drops = 2;

/* Whether f is a frame of the span, and which. */
static bool in_span(const span &s, const frame &f, uint32_t &k)
{
	/* The left sample names the signal frame it must be. */
	k = f.left - 1 - s.base;
	return !silent(f) && k < s.count && same(f, signal_frame(s.base + k));
}

static walk follow(const span &signal, const std::vector<frame> &capture)
{
	walk w;
	size_t run = 0;
	uint32_t run_from = 0;
	bool run_repeats = false;

	w.lead = silent_lead(capture);
	for (size_t i = w.lead; i < capture.size(); i++) {
		const frame &f = capture[i];
		uint32_t k;
		if (silent(f)) {
			w.quiet++;
		} else if (!in_span(signal, f, k)) {
			/* The first few, where they are and what, for the
			 * notes. */
			w.status += same(f, virtio_status);
			if (w.other++ < 4)
				w.others += " " + std::to_string(i) + ":" +
				    std::to_string(f.left) + "/" +
				    std::to_string(f.right);
		} else if (w.first < 0 || k >= w.next) {
			w.repeats += run == buffer && run_repeats;
			if (w.first < 0) {
				w.first = k;
			} else if (k > w.next) {
				w.skipped += (w.skipped.empty() ? "" : ",") +
				    std::to_string(w.next) + "-" +
				    std::to_string(k - 1);
				w.jumps++;
				w.lost += k - w.next;
				w.wraps += k - w.next == buffer;
				w.drops += k - w.next <= host_drop;
			}
			w.next = k + 1;
			run = 0;
		} else {
			if (run == 0) {
				run_from = k;
				run_repeats = k + buffer == w.next;
			}
			run_repeats = run_repeats && k == run_from + run;
			if (w.stale++ == 0)
				w.stale_at = (long)i;
			if (++run > w.burst)
				w.burst = run;
		}
	}
	w.repeats += run == buffer && run_repeats;
	return w;
}

static std::string describe(const walk &w)
{
	return "lead " + std::to_string(w.lead) + " first " +
	    std::to_string(w.first) + " next " + std::to_string(w.next) +
	    " skipped " + (w.skipped.empty() ? "none" : w.skipped) + " stale " +
	    std::to_string(w.stale) + " burst " + std::to_string(w.burst) +
	    " silent " + std::to_string(w.quiet) + " other " +
	    std::to_string(w.other) + w.others;
}

/* The signal frames that did not arrive in place, after the capture's
 * silent lead: [first, last], silent instead or other frames. */
struct miss {
	size_t first, last;
	bool zero;
};

static std::vector<miss> place(const std::vector<frame> &signal,
    const std::vector<frame> &capture, size_t lead)
{
	std::vector<miss> misses;

	for (size_t k = 0; k < signal.size(); k++) {
		size_t i = lead + k;
		if (i < capture.size() && same(capture[i], signal[k]))
			continue;
		/* A frame the capture does not reach counts as silent. */
		bool zero = i >= capture.size() || silent(capture[i]);
		if (!misses.empty() && misses.back().last + 1 == k &&
		    misses.back().zero == zero)
			misses.back().last = k;
		else
			misses.push_back(miss{ k, k, zero });
	}
	return misses;
}

static std::string describe(const std::vector<miss> &misses)
{
	std::string s;

	for (const miss &m : misses)
		s += (s.empty() ? "" : ",") + std::to_string(m.first) + "-" +
		    std::to_string(m.last) + (m.zero ? ":zero" : ":other");
	return s.empty() ? "none" : s;
}

/* Frames past `from` that are not silent. */
static size_t sound_after(const std::vector<frame> &capture, size_t from)
{
	size_t n = 0;

	for (size_t i = from; i < capture.size(); i++) {
		if (!silent(capture[i]))
			n++;
	}
	return n;
}

/* The lines of a text, the last one also without its newline. */
static std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0, end;

	while ((end = text.find('\n', start)) != std::string::npos) {
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	if (start < text.size())
		lines.push_back(text.substr(start));
	return lines;
}

/* Every line of the harness file is a failure of the case's setup. */
static void harness(const std::string &dir, reasons &why)
{
	std::string text;

	if (!slurp(at(dir, "harness"), text))
		return;
	for (const std::string &line : lines_of(text))
		why.push_back(line);
}

static void exited(const std::string &dir, const char *want, reasons &why)
{
	std::string status;

	if (!slurp(at(dir, "status"), status)) {
		why.push_back("the program did not run");
		return;
	}
	while (!status.empty() && status.back() == '\n')
		status.pop_back();
	if (status == want)
		return;
	/* What timeout gives for a program still running at its deadline:
	 * coreutils' own status, or busybox's SIGTERM. */
	if (status == "124" || status == "143")
		status += " (still waiting at the deadline)";
	why.push_back("exit " + status);
}

/* What a tracer says of itself on the stderr it shares with the program it
 * follows: an arm64 strace that follows a 32-bit program cannot decode its
 * structures (it has no "mpers"), and says so once. */
static const char tracer_note[] = "strace: WARNING: Proper structure decoding "
				  "for this personality is not supported";

/* The program's own stderr: text without the tracer's lines, each one
 * left out named in the notes, as strace's and not the program's. */
static std::string program_stderr(const std::string &text, reasons &why)
{
	std::string own;
	size_t start = 0;

	while (start < text.size()) {
		size_t end = std::min(text.find('\n', start), text.size());
		std::string line = text.substr(start, end - start);
		if (line.compare(0, strlen(tracer_note), tracer_note) == 0)
			why.notes.push_back("left out of stderr: " + line);
		else
			own += text.substr(start, end + 1 - start);
		start = end + 1;
	}
	return own;
}

static void stream_is(const std::string &dir, const char *name,
    const std::string &want, reasons &why)
{
	std::string text;
	std::string label = strcmp(name, "out") == 0 ? "stdout" : "stderr";

	if (!slurp(at(dir, name), text)) {
		why.push_back("no " + label);
		return;
	}
	if (label == "stderr")
		text = program_stderr(text, why);
	if (text != want)
		why.push_back(label + ": " + excerpt(text));
}

/* The program printed nothing and exited 0. */
static void quiet_success(const std::string &dir, reasons &why)
{
	exited(dir, "0", why);
	stream_is(dir, "out", "", why);
	stream_is(dir, "err", "", why);
}

/* The line a program prints for message m, its %s filled with reason. */
static std::string message_line(const program_message &m, const char *reason)
{
	std::string line;

	for (const char *f = m.format; *f != '\0'; f++) {
		if (f[0] == '%' && f[1] == 's') {
			line += reason;
			f++;
		} else if (f[0] == '%' && f[1] == '%') {
			line += '%';
			f++;
		} else
			line += *f;
	}
	return line;
}

/* The program failed with exit 1 and message m, its reason filled in, as
 * its one line on its stream, and printed nothing else. */
static void failed_with(const std::string &dir, const program_message &m,
    const char *reason, reasons &why)
{
	bool out = strcmp(m.stream, "out") == 0;

	exited(dir, "1", why);
	stream_is(dir, "out", out ? message_line(m, reason) + "\n" : "", why);
	stream_is(dir, "err", out ? "" : message_line(m, reason) + "\n", why);
}

/* How many times the trace holds needle; -1 without a trace. */
static long times_traced(const std::string &dir, const char *needle,
    reasons &why)
{
	std::string trace;
	long n = 0;

	if (!slurp(at(dir, "trace"), trace)) {
		why.push_back("no strace output");
		return -1;
	}
	for (size_t i = trace.find(needle); i != std::string::npos;
	    i = trace.find(needle, i + 1))
		n++;
	return n;
}

static bool traced(const std::string &dir, const char *needle, reasons &why)
{
	return times_traced(dir, needle, why) > 0;
}

/* The line of the trace from `from` on that holds both the call and the
 * result; the number of lines if none does. */
static size_t line_with(const std::vector<std::string> &lines, size_t from,
    const char *call, const char *result)
{
	for (size_t i = from; i < lines.size(); i++) {
		if (lines[i].find(call) != std::string::npos &&
		    lines[i].find(result) != std::string::npos)
			return i;
	}
	return lines.size();
}

/* Whether a line of the trace holds both the call and its result. */
static bool traced_with(const std::string &trace, const char *call,
    const char *result)
{
	std::vector<std::string> lines = lines_of(trace);

	return line_with(lines, 0, call, result) < lines.size();
}

/* The system suspend met the program: a transfer answered ESTRPIPE, or its
 * drain, restarted after the freeze, found the stream SUSPENDED (EBADFD). */
static bool met_suspend(const std::string &trace)
{
	return trace.find("ESTRPIPE") != std::string::npos ||
	    traced_with(trace, "SNDRV_PCM_IOCTL_DRAIN", "= -1 EBADFD");
}

/* Whether DIR's trace shows the suspend met the program. */
static bool met_suspend_in(const std::string &dir)
{
	std::string trace;

	return slurp(at(dir, "trace"), trace) && met_suspend(trace);
}

/* The stream calls of a trace from the first one that a suspend failed on,
 * each as "CALL RESULT", for the notes. */
static std::string calls_since_suspend(const std::string &trace)
{
	static const char prefix[] = "SNDRV_PCM_IOCTL_";
	std::string calls;
	bool met = false;

	for (const std::string &line : lines_of(trace)) {
		size_t call = line.find(prefix), result = line.rfind(") = ");
		if (call == std::string::npos || result == std::string::npos)
			continue;
		met = met || met_suspend(line);
		if (!met)
			continue;
		call += sizeof(prefix) - 1;
		std::string name = line.substr(call,
		    line.find(',', call) - call);
		std::string answer = line.substr(result + 4);
		calls += (calls.empty() ? "" : ", ") + name + " " +
		    answer.substr(0, answer.find(" ("));
	}
	return calls;
}

/* The trace of a suspended program, with its stream calls from the
 * suspend on in the notes; false, with a reason, if it has none or the
 * suspend missed the program. */
static bool suspend_trace(const std::string &dir, std::string &trace,
    reasons &why)
{
	if (!slurp(at(dir, "trace"), trace)) {
		why.push_back("no strace output");
		return false;
	}
	std::string calls = calls_since_suspend(trace);
	if (!calls.empty())
		why.notes.push_back("from the suspend on: " + excerpt(calls));
	if (!met_suspend(trace)) {
		why.push_back("the suspend missed the program: no ESTRPIPE, "
			      "no drain refused in its trace");
		return false;
	}
	return true;
}

/* A suspended program met the suspend in its trace, and resumed the stream
 * there, as snd-aloop can (it has SNDRV_PCM_INFO_RESUME): preparing it
 * again would lose what it held. */
static void suspended(const std::string &dir, reasons &why)
{
	std::string trace;

	if (suspend_trace(dir, trace, why) &&
	    !traced_with(trace, "SNDRV_PCM_IOCTL_RESUME", "= 0"))
		why.push_back("never resumed the suspended stream");
}

/* A suspended program met the suspend in its trace, on a card that cannot
 * resume (virtio's: RESUME fails with ENOSYS), and prepared the stream
 * again after that, and started it again if it captures: the playback
 * starts by its writes. */
static void prepared_again(const std::string &dir, bool capture, reasons &why)
{
	std::string trace;

	if (!suspend_trace(dir, trace, why))
		return;
	std::vector<std::string> lines = lines_of(trace);
	size_t resume = line_with(lines, 0, "SNDRV_PCM_IOCTL_RESUME",
	    "= -1 ENOSYS");
	size_t prepare = line_with(lines, resume, "SNDRV_PCM_IOCTL_PREPARE",
	    "= 0");
	size_t start = line_with(lines, prepare, "SNDRV_PCM_IOCTL_START",
	    "= 0");
	if (resume == lines.size())
		why.push_back("no RESUME refused with ENOSYS");
	else if (prepare == lines.size())
		why.push_back("never prepared the stream after the refused "
			      "RESUME");
	else if (capture && start == lines.size())
		why.push_back("never started the capture after preparing it "
			      "again");
}

static long file_size(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

/* The frame the program was stopped at, or -1 if it never got there. */
static long stop_point(const std::string &dir, const char *at_arg, reasons &why)
{
	std::string text;

	if (!slurp(at(dir, "stopped"), text) || text.empty() || text == "\n") {
		why.push_back(std::string("finished before frame ") + at_arg);
		return -1;
	}
	return strtol(text.c_str(), NULL, 10);
}

/* How rawcap's audio.raw walks through the SIGNAL the far end played (NULL:
 * the host's source, any signal frame); false if it is not a whole
 * second. */
static bool captured(const std::string &dir, const char *signal_path, walk &w,
    reasons &why)
{
	std::vector<frame> signal, got;
	long size = file_size(at(dir, "audio.raw"));
	span played = whole_signal;

	if (size != (long)(second * 8)) {
		why.push_back("audio.raw has " +
		    (size < 0 ? std::string("no") : std::to_string(size)) +
		    " bytes");
		return false;
	}
	if (signal_path != NULL) {
		if (!load_frames(signal_path, signal, why))
			return false;
		played = span{ 0, signal.size() };
	}
	if (!load_frames(at(dir, "audio.raw"), got, why))
		return false;
	w = follow(played, got);
	why.notes.push_back("captured: " + describe(w));
	return true;
}

/*
 * Under emulation snd-aloop's timer can stall past the buffer, an overrun
 * that is the emulator's: rawcap is told of it (a failed read, EPIPE, in
 * its trace) and its capture skips ahead there.  Those stalls are rare:
 * none of 24 captures overran in three runs of every guest side by side
 * (the vm and arm stages at once), so two in a second leave room for a
 * machine loaded more.  A program that keeps overrunning does so about
 * every period, 47 times a second.
 */
static const long emulator_overruns = 2;

/* The overruns rawcap's trace shows (or a playback's underruns, `what`),
 * -1 without a trace; more than the emulator's is a reason. */
static long xruns_in(const std::string &dir, const char *what, long allowed,
    reasons &why)
{
	long xruns = times_traced(dir, "EPIPE", why);

	if (xruns > 0)
		why.notes.push_back(std::to_string(xruns) + " " + what);
	if (xruns > allowed)
		why.push_back(std::to_string(xruns) + " " + what +
		    ", more than the emulator's " + std::to_string(allowed));
	return xruns;
}

static long overruns_in(const std::string &dir, long allowed, reasons &why)
{
	return xruns_in(dir, "overruns", allowed, why);
}

/*
 * On its own timer snd-aloop moves the cable by the time that passed since
 * it last looked (loopback_jiffies_timer_pos_update), not a period a tick
 * as on the card's timer, and the PCM core learns of that only as a place
 * in the ring buffer (snd_pcm_update_hw_ptr0).  So each time the emulator
 * keeps the guest from looking for about as long as rawcap's buffer lasts
 * (2048 frames, 43 ms), the capture overruns; and when it is kept longer,
 * the core cannot see that the place went round once more unless its check
 * for a missed interrupt happens to catch it: it counts a buffer less than
 * came, and those frames are lost with no overrun, a skip of exactly a
 * buffer.  When that check catches up later, the core counts the buffer
 * at once, and the read goes over the buffer before it again: a repeat of
 * exactly that buffer, after such a skip.  How often is the emulator's
 * doing, measured in the note of tests/README.md: up to 6 overruns, and
 * one such skip and its repeat, in a capture; 12 and 2 are allowed, and a
 * repeat for each skip.  The program's own pace is judged on the cable, two
 * overruns at the most; here the bound only tells the emulator from a
 * program that overruns at every period, 47 times a second, and any other
 * loss is still a skip that no overrun accounts for.
 */
static const long own_timer_overruns = 12;
static const long missed_wraps = 2;

/* A capture of the whole second from a far end that plays SIGNAL: after
 * any leading silence, all of audio.raw is played frames in order, with a
 * skip ahead for each overrun and never otherwise; on snd-aloop's own
 * timer (own_timer) with more overruns, skips of exactly a buffer and
 * their repeats. */
static void capture(const std::string &dir, const char *signal_path,
    bool own_timer, reasons &why)
{
	walk w;

	quiet_success(dir, why);
	long overruns = overruns_in(dir,
	    own_timer ? own_timer_overruns : emulator_overruns, why);
	if (!captured(dir, signal_path, w, why) || overruns < 0)
		return;
	long wraps = own_timer ? std::min((long)w.wraps, missed_wraps) : 0;
	long repeats = std::min((long)w.repeats, wraps);
	long drops = signal_path == NULL ? std::min((long)w.drops, host_drops) :
					   0;
	if (wraps > 0)
		printf("# %ld skips of exactly a buffer, %ld repeats of one\n",
		    wraps, repeats);
	if (drops > 0)
		printf("# %ld skips of at most %zu frames, qemu's own\n", drops,
		    host_drop);
	if (w.first < 0 || (long)w.jumps > overruns + wraps + drops ||
	    w.stale != (size_t)repeats * buffer || w.quiet || w.other)
		why.push_back("not the played frames: " + describe(w) + ", " +
		    std::to_string(overruns) + " overruns");
}

/*
 * snd-aloop's own timer moves data in steps of whatever time passed, and in
 * this kernel the step that ends a drain is copied and then silenced from
 * its start (clear_capture_buf writes at the capture position the copy
 * began at), so the end of a drained stream arrives damaged at random.  A
 * running PCM of card 1 as the cable's timer makes the steps whole periods
 * from the start, and the damage bounded: a stream that ends inside a
 * period loses the first (1024 - frames % 1024) frames of that period to
 * silence, and under emulation, where a late timer makes the last step the
 * whole rest, up to all of it; never a frame before that period, and after
 * it at most a period of stale frames.  A stream of whole periods is not
 * touched.
 */
static bool drain_damage(const std::vector<miss> &misses, size_t count,
    size_t rest)
{
	size_t r = count % period, p = count - r;

	return r != 0 && rest <= period && misses.size() == 1 &&
	    misses[0].zero && misses[0].first == p &&
	    misses[0].last >= p + period - 1 - r && misses[0].last < count;
}

/* rawplay's file arrives whole on the far end, the last frames the drain
 * waits for included; a size that is not a whole number of frames plays
 * its whole frames, under one frame plays nothing. */
static void playback(const std::string &dir, reasons &why)
{
	std::vector<frame> sent, got;

	quiet_success(dir, why);
	if (!traced(dir, "pcmC0D0p", why))
		why.push_back("never opened the playback device");
	if (!load_frames(at(dir, "audio.raw"), sent, why) ||
	    !load_frames(at(dir, "capture.raw"), got, why))
		return;
	size_t lead = silent_lead(got);
	/* The far end records until two periods past the program's end. */
	if (sent.empty()) {
		if (lead != got.size() || got.size() < 2 * period)
			why.push_back("sound on the cable, or too short a "
				      "recording: lead " +
			    std::to_string(lead) + " of " +
			    std::to_string(got.size()));
		return;
	}
	std::vector<miss> misses = place(sent, got, lead);
	size_t rest = sound_after(got, lead + sent.size());
	if (misses.empty() && rest == 0)
		return;
	if (drain_damage(misses, sent.size(), rest)) {
		why.notes.push_back("frames " + describe(misses) +
		    " silenced by the driver, the rest of " +
		    std::to_string(sent.size()) + " arrived");
		return;
	}
	why.push_back("frames " + describe(misses) + " did not arrive (then " +
	    std::to_string(rest) + " more frames)");
}

/* Where a playback stream stopped, the driver hands the far end up to a
 * period of what was still in the ring buffer again (stale frames), and
 * nothing more; silence where it underran.  Every frame of audio.raw up to
 * `until` arrives in order. */
static walk played_in_order(const std::string &dir, reasons &why)
{
	std::vector<frame> sent, got;
	walk w;

	if (!load_frames(at(dir, "audio.raw"), sent, why) ||
	    !load_frames(at(dir, "capture.raw"), got, why))
		return w;
	w = follow(span{ 0, sent.size() }, got);
	why.notes.push_back("played: " + describe(w));
	if (w.first != 0 || !w.skipped.empty() || w.other || w.burst > period)
		why.push_back("not every frame in order: " + describe(w));
	return w;
}

/* Without pcm_drain the frames still queued in the device when the stream
 * closes never reach the cable: up to a buffer of them (two periods) is
 * lost at the end, and what came before arrives as rawplay's would.  This
 * shows that the cable can tell a program that drains from one that does
 * not. */
static void nodrain(const std::string &dir, reasons &why)
{
	quiet_success(dir, why);
	long size = file_size(at(dir, "audio.raw"));
	walk w = played_in_order(dir, why);
	size_t frames = size < 0 ? 0 : (size_t)size / 8;
	if (w.next >= frames)
		why.push_back("the tail arrived although the stream was not "
			      "drained: next " +
		    std::to_string(w.next) + " of " + std::to_string(frames));
	else if (w.next + 2 * period < frames)
		why.push_back("lost more than the device buffer: next " +
		    std::to_string(w.next) + " of " + std::to_string(frames));
}

/* With a single substream per device held by another process, the program
 * cannot have it, must say so at once and leave audio.raw alone. */
static void busy(const std::string &dir, reasons &why)
{
	std::string now, before;
	struct stat a, b;

	failed_with(dir, err_failed_to_open_pcm, "", why);
	if (!slurp(at(dir, "audio.raw"), now) ||
	    !slurp(at(dir, "reference"), before) || now != before)
		why.push_back("audio.raw changed");
	if (stat(at(dir, "audio.raw").c_str(), &a) != 0 ||
	    stat(at(dir, "reference").c_str(), &b) != 0 ||
	    a.st_mtime != b.st_mtime)
		why.push_back("audio.raw touched");
}

/* The read fails after the file measured: reported, and the device never
 * opened. */
static void read_error(const std::string &dir, reasons &why)
{
	failed_with(dir, err_failed_to_read_audio_raw, "Invalid argument", why);
	if (traced(dir, "/dev/snd", why))
		why.push_back("opened the device");
}

/* rawcap stopped past the buffer overruns once and must recover wherever
 * that happens, the last period included: a full second of the far end's
 * frames in order, with a run skipped where it was stopped.  Nothing else
 * is allowed: no silence, no frame repeated, reordered or made up.  The
 * stop counts where it lands after frame AT, as long as frames of the
 * second were still to be read. */
static void capture_stall(const std::string &dir, const char *signal_path,
    const char *at_arg, reasons &why)
{
	walk w;

	quiet_success(dir, why);
	long stopped = stop_point(dir, at_arg, why);
	if (stopped >= (long)second)
		why.push_back("stopped at frame " + std::to_string(stopped) +
		    ", after the whole second was read");
	if (!captured(dir, signal_path, w, why))
		return;
	why.notes.push_back("stopped at frame " + std::to_string(stopped));
	/* Stopped before its first read, it skips what it never saw. */
	if (w.first < 0 || w.stale || w.quiet || w.other ||
	    (w.skipped.empty() && stopped != 0))
		why.push_back("not the played frames in order: " + describe(w));
}

/* Every frame of audio.raw arrives in order, up to its last. */
static void played_whole(const std::string &dir, reasons &why)
{
	long size = file_size(at(dir, "audio.raw"));
	walk w = played_in_order(dir, why);

	if (size < 0 || w.next != (size_t)size / 8)
		why.push_back("the capture ends at frame " +
		    std::to_string(w.next) + ", not at the file's end");
}

/* rawplay stopped past the buffer underruns once: every frame of the file
 * arrives in order, with a gap of silence where it underran.  A file of
 * whole periods keeps the drain's damage out of it. */
static void playback_stall(const std::string &dir, const char *at_arg,
    reasons &why)
{
	quiet_success(dir, why);
	why.notes.push_back("stopped at frame " +
	    std::to_string(stop_point(dir, at_arg, why)));
	played_whole(dir, why);
}

/*
 * The system suspended for a second while rawcap reads, at frame AT: the
 * stream resumed where it stopped, so the capture is again a whole second
 * of the far end's frames in order.  On the cable's clock, which is
 * suspended too, nothing is lost; had the far end resumed before rawcap,
 * the frames it played in between would be, a skip ahead that is less
 * than the second the suspend lasted.  A suspend may also find the stream
 * overrun, when the freeze of a loaded system outlasts the buffer (the
 * overrun-suspended cases make that happen): after the resume it overruns
 * once more than the emulator's allowance, and skips ahead there too.
 */
static void capture_suspend(const std::string &dir, const char *signal_path,
    const char *at_arg, reasons &why)
{
	walk w;

	quiet_success(dir, why);
	suspended(dir, why);
	long stopped = stop_point(dir, at_arg, why);
	long overruns = overruns_in(dir, 1 + emulator_overruns, why);
	if (!captured(dir, signal_path, w, why) || overruns < 0)
		return;
	why.notes.push_back("suspended at frame " + std::to_string(stopped));
	if (w.first < 0 || (long)w.jumps > 1 + overruns || w.lost >= second ||
	    w.stale || w.quiet || w.other)
		why.push_back("not the played frames in order: " + describe(w) +
		    ", " + std::to_string(overruns) + " overruns");
}

/* The system suspended for a second while rawplay plays or drains: the
 * stream resumed with what it held, and every frame of the file arrives in
 * order, with silence where the far end ran ahead of it. */
static void playback_suspend(const std::string &dir, const char *at_arg,
    reasons &why)
{
	quiet_success(dir, why);
	suspended(dir, why);
	why.notes.push_back("suspended at frame " +
	    std::to_string(stop_point(dir, at_arg, why)));
	played_whole(dir, why);
}

/* The text of EOVERFLOW in a static program: musl's if it holds that,
 * else glibc's. */
static const char *eoverflow_text(const std::string &elf)
{
	const char *musl = "Value too large for data type";

	if (elf.find(musl) != std::string::npos)
		return musl;
	return "Value too large for defined data type";
}

/*
 * The virtio card cannot resume a stream (its RESUME fails with ENOSYS), so
 * after a suspend the stream is prepared again and its ring starts anew.
 * Its driver counts a capture message that comes back from the device
 * without data as a whole one, a short one by what came, while the next
 * fills its own place in the ring (virtsnd_pcm_msg_complete), so after
 * the suspend, and only there, a capture holds frames of the ring again
 * that it has read before: stale ones, up to 35546 in a second in 54
 * captures measured (suspended at 0.2, 0.5 and 0.8 s, nine runs of both
 * virtio guests side by side), and the device's status where such a
 * message ends (2 at the most).  The fresh frames stay in order: the host
 * went on reading its source meanwhile, so they skip ahead.  The bounds
 * leave a little room for a busier host.  A playback loses what each
 * prepare dropped: what the ring held and the period the device had
 * taken, a buffer and a period at the most, as one skip ahead.
 */
static const size_t stale_after_prepare = 40000;
static const size_t status_after_prepare = 4;
static const size_t dropped_by_prepare = 3 * period;

/* How many times a playback's trace shows the stream prepared again, after
 * the prepare of its open: once after the suspend, and once after each
 * underrun, which the emulator's stalls can bring after a resume as after
 * the cable's (no more than its overruns there), and which drops what the
 * ring held too. */
static size_t prepared_anew(const std::string &dir, reasons &why)
{
	std::string trace;
	size_t prepares = 0;

	if (!slurp(at(dir, "trace"), trace))
		return 0;
	std::vector<std::string> lines = lines_of(trace);
	for (size_t i = line_with(lines, 0, "SNDRV_PCM_IOCTL_PREPARE", "= 0");
	    i < lines.size();
	    i = line_with(lines, i + 1, "SNDRV_PCM_IOCTL_PREPARE", "= 0"))
		prepares++;
	xruns_in(dir, "underruns", emulator_overruns, why);
	return prepares > 0 ? prepares - 1 : 0;
}

/* A capture of a whole second of the host's source, as from the cable. */
static void host_capture(const std::string &dir, reasons &why)
{
	capture(dir, NULL, false, why);
}

/* The system suspended for a second while rawcap reads, at frame AT: the
 * prepare path in the trace, and a whole second of the host's frames, the
 * fresh ones in order, skipping ahead only, with no more stale ones than
 * the driver leaves. */
static void host_capture_suspend(const std::string &dir, const char *at_arg,
    reasons &why)
{
	walk w;

	quiet_success(dir, why);
	prepared_again(dir, true, why);
	long stopped = stop_point(dir, at_arg, why);
	long overruns = overruns_in(dir, 1 + emulator_overruns, why);
	if (!captured(dir, NULL, w, why) || overruns < 0)
		return;
	why.notes.push_back("suspended at frame " + std::to_string(stopped));
	if (w.stale)
		why.notes.push_back("stale from frame " +
		    std::to_string(w.stale_at));
	if (w.first < 0 || w.lost >= second || w.stale > stale_after_prepare ||
	    (w.stale && w.stale_at < stopped) || w.quiet ||
	    w.other > w.status || w.status > status_after_prepare)
		why.push_back("not the host's frames in order: " + describe(w) +
		    ", " + std::to_string(overruns) + " overruns");
}

/* The host's file of a boot's playbacks (launch --play-to): a WAV header
 * of qemu's defaults, not the stream's, then every frame the device
 * played, one case after the other. */
static const size_t wav_header = 44;

static bool number_in(const std::string &dir, const char *name,
    unsigned long &n, reasons &why)
{
	std::string text;

	if (!slurp(at(dir, name), text) || text.empty()) {
		why.push_back(std::string("no ") + name);
		return false;
	}
	n = strtoul(text.c_str(), NULL, 10);
	return true;
}

/* The frames of the host's file.  When the guest stops the device for a
 * suspend, or for the prepare after an underrun, qemu can write part of a
 * frame, a lone sample, so that every frame after it lies a sample further
 * on: a sample that does not start a silent or a signal frame is skipped,
 * and where is kept (before frame N of the result). */
static bool load_host_frames(const char *wav, std::vector<frame> &frames,
    std::vector<size_t> &strays, reasons &why)
{
	std::string bytes;

	if (!slurp(wav, bytes)) {
		why.push_back(std::string("no ") + wav);
		return false;
	}
	for (size_t i = wav_header; i + 8 <= bytes.size();) {
		frame f = frame_at(bytes, i);
		if (silent(f) || same(f, signal_frame(f.left - 1))) {
			frames.push_back(f);
			i += 8;
		} else {
			strays.push_back(frames.size());
			i += 4;
		}
	}
	return true;
}

/* The case's frames in the host's file: from the first frame of its span
 * (the signal frames it played, from "first" on, "size" bytes) to the
 * first one that is neither silent nor of its span, or the end; and the
 * lone samples among them. */
static bool host_region(const std::string &dir, const char *wav, span &sent,
    std::vector<frame> &region, size_t &strays, reasons &why)
{
	std::vector<frame> host;
	std::vector<size_t> stray_at;
	unsigned long first, size;
	size_t i = 0, end;
	uint32_t k;

	if (!number_in(dir, "first", first, why) ||
	    !number_in(dir, "size", size, why) ||
	    !load_host_frames(wav, host, stray_at, why))
		return false;
	sent = span{ (uint32_t)first, size / 8 };
	while (i < host.size() && !in_span(sent, host[i], k))
		i++;
	for (end = i; end < host.size(); end++) {
		if (!silent(host[end]) && !in_span(sent, host[end], k))
			break;
	}
	region.assign(host.begin() + (long)i, host.begin() + (long)end);
	strays = 0;
	for (size_t before : stray_at)
		strays += before > i && before <= end;
	return true;
}

/* rawplay's file reaches the host whole, in order, and nothing but silence
 * after its last frame; a file of 1 to 7 bytes plays nothing. */
static void host_playback(const std::string &dir, const char *wav, reasons &why)
{
	std::vector<frame> region, frames;
	span sent;
	size_t strays;

	quiet_success(dir, why);
	if (!traced(dir, "pcmC0D0p", why))
		why.push_back("never opened the playback device");
	if (!host_region(dir, wav, sent, region, strays, why) ||
	    sent.count == 0)
		return;
	if (region.empty())
		why.push_back("none of its frames reached the host");
	if (strays)
		why.push_back(std::to_string(strays) +
		    " lone samples among its frames");
	for (size_t i = 0; i < sent.count; i++)
		frames.push_back(signal_frame(sent.base + i));
	std::vector<miss> misses = place(frames, region, 0);
	size_t rest = sound_after(region, sent.count);
	if (!misses.empty() || rest)
		why.push_back("frames " + describe(misses) +
		    " did not reach the host (then " + std::to_string(rest) +
		    " more frames)");
}

/* The system suspended for a second while rawplay plays or drains: the
 * prepare path in the trace, and the file's frames on the host in order,
 * but for what each prepare dropped, with nothing but silence after the
 * last one that came and no more lone samples than prepares. */
static void host_playback_suspend(const std::string &dir, const char *wav,
    reasons &why)
{
	std::vector<frame> region;
	span sent;
	size_t strays;

	quiet_success(dir, why);
	prepared_again(dir, false, why);
	why.notes.push_back("suspended at frame " +
	    std::to_string(stop_point(dir, "", why)));
	size_t again = prepared_anew(dir, why);
	if (!host_region(dir, wav, sent, region, strays, why))
		return;
	walk w = follow(sent, region);
	size_t lost = w.lost + (sent.count - w.next);
	why.notes.push_back("played: " + describe(w));
	size_t last = region.size();
	while (last > 0 && silent(region[last - 1]))
		last--;
	uint32_t k;
	bool ends = last > 0 && in_span(sent, region[last - 1], k) &&
	    k + 1 == w.next;
	if (w.first != 0 || w.jumps > again ||
	    lost > again * dropped_by_prepare || w.stale || w.other || !ends ||
	    strays > again)
		why.push_back("not the file's frames in order: " + describe(w) +
		    ", " + std::to_string(lost) + " lost, " +
		    std::to_string(strays) + " lone samples");
}

/* The suspend met rawplay between the write of its last frames and that of
 * the silence after them (guest-tests holds the silence's write back at
 * its entry, by strace, while the system suspends): the write held back
 * is the one after the first write, which moved every frame, and found
 * the stream SUSPENDED. */
static bool suspended_before_silence(const std::string &trace)
{
	static const char write[] = "SNDRV_PCM_IOCTL_WRITEI_FRAMES";
	std::vector<std::string> lines = lines_of(trace);
	size_t data = line_with(lines, 0, write, "");
	size_t held = line_with(lines, 0, write, "(DELAYED)");

	return data < lines.size() &&
	    lines[data].find(") = 0") != std::string::npos &&
	    held == line_with(lines, data + 1, write, "") &&
	    held < lines.size() &&
	    lines[held].find("= -1 ESTRPIPE") != std::string::npos;
}

/* The same for the trace in DIR. */
static bool suspended_before_silence_in(const std::string &dir)
{
	std::string trace;

	return slurp(at(dir, "trace"), trace) &&
	    suspended_before_silence(trace);
}

/* A suspend between the last frames and the silence after them: the
 * stream is prepared again in the write of the silence, and the silence
 * must still end a whole period of the ring as it then stands, or this
 * driver, which sends whole periods only, never plays it and the drain
 * fails.  Otherwise as any suspended playback. */
static void host_playback_suspend_silence(const std::string &dir,
    const char *wav, reasons &why)
{
	host_playback_suspend(dir, wav, why);
	if (!suspended_before_silence_in(dir))
		why.push_back("the suspend did not meet the write of the "
			      "silence, held back after the last frames");
}

/*
 * A recording through a power cut (cut_case in guest-tests): the recorder
 * captured the cable into audio.raw on a virtio disk, new or over an old
 * recording, the guest's power was cut (qemu killed) as it exited, and a
 * fresh boot mounted the disk.  DIR/rawcap and DIR/arecord each hold the
 * facts of that cut ("facts", KEY=VALUE lines: the recorder's exit status,
 * whether it printed anything, the first frame and frame count of the far
 * end's signal, the old recording's first frame or none, and cut_ms, how
 * long the guest ran on after the exit), what audio.raw the disk kept,
 * and "harness", what could not be done there.
 *
 * rawcap must have exited 0 with nothing printed, its power cut within
 * 0.2 s, and its audio.raw be the new capture whole: a second of the far
 * end's frames in order.  It ran untraced, so that nothing comes between
 * its exit and the cut, so the skips ahead of the emulator's overruns are
 * allowed without a trace to count them.  arecord's is the reference,
 * noted beside rawcap's: what a recorder that does not flush keeps.
 */
typedef std::map<std::string, std::string> facts;

static const long cut_within_ms = 200;

static bool facts_of(const std::string &dir, facts &f, reasons &why)
{
	std::string text;

	harness(dir, why);
	if (!slurp(at(dir, "facts"), text)) {
		why.push_back("no facts of its cut");
		return false;
	}
	for (const std::string &line : lines_of(text)) {
		size_t eq = line.find('=');
		if (eq != std::string::npos)
			f[line.substr(0, eq)] = line.substr(eq + 1);
	}
	for (const char *key :
	    { "exit", "printed", "first", "frames", "old", "cut_ms" }) {
		if (f.count(key) == 0) {
			why.push_back(std::string("no ") + key +
			    " in the facts of its cut");
			return false;
		}
	}
	return true;
}

/* What audio.raw in DIR holds after the cut, in words; *whole tells
 * whether that is the new capture whole. */
static std::string kept(const std::string &dir, const facts &f, bool *whole)
{
	std::string bytes;
	std::vector<frame> frames;

	*whole = false;
	if (!slurp(at(dir, "audio.raw"), bytes))
		return "no audio.raw";
	if (bytes.empty())
		return "an empty audio.raw";
	for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
		frames.push_back(frame_at(bytes, i));
	if (f.at("old") != "none" && bytes.size() == second * 8) {
		uint32_t old = strtoul(f.at("old").c_str(), NULL, 10);
		size_t i = 0;
		while (i < frames.size() &&
		    same(frames[i], signal_frame(old + i)))
			i++;
		if (i == frames.size())
			return "the old recording";
	}
	if (bytes.size() != second * 8)
		return "audio.raw of " + std::to_string(bytes.size()) +
		    " bytes";
	span played = { (uint32_t)strtoul(f.at("first").c_str(), NULL, 10),
		strtoul(f.at("frames").c_str(), NULL, 10) };
	walk w = follow(played, frames);
	if (w.first < 0 || (long)w.jumps > emulator_overruns || w.stale ||
	    w.quiet || w.other)
		return "not the new capture: " + describe(w);
	*whole = true;
	return "the new capture, whole";
}

/* One recorder's cut in a note: its exit, how soon the power went, what
 * its disk kept after it.  False, with the reasons in why, without the
 * facts of its cut. */
static bool cut_note(const std::string &dir, const char *recorder, facts &f,
    std::string &found, bool *whole, reasons &why,
    std::vector<std::string> &notes)
{
	if (!facts_of(at(dir, recorder), f, why)) {
		notes.push_back(std::string(recorder) +
		    ": its cut left no facts");
		return false;
	}
	found = kept(at(dir, recorder), f, whole);
	notes.push_back(std::string(recorder) + ": exit " + f["exit"] +
	    ", the power cut " + f["cut_ms"] + " ms later; after it: " + found);
	return true;
}

static void power_cut(const std::string &dir, reasons &why)
{
	facts ours, reference;
	std::string found, theirs;
	reasons unheeded;
	bool whole, reference_whole, judged;

	judged = cut_note(dir, "rawcap", ours, found, &whole, why, why.notes);
	/* arecord's cut is the reference: noted beside rawcap's, never a
	 * reason. */
	cut_note(dir, "arecord", reference, theirs, &reference_whole, unheeded,
	    why.notes);
	if (!judged)
		return;
	if (ours["exit"] != "0")
		why.push_back("exit " + ours["exit"]);
	if (ours["printed"] != "0")
		why.push_back("printed something (see its cut's boot)");
	if (strtol(ours["cut_ms"].c_str(), NULL, 10) > cut_within_ms)
		why.push_back("the power cut " + ours["cut_ms"] +
		    " ms after the exit, not within " +
		    std::to_string(cut_within_ms));
	if (!whole)
		why.push_back("after the cut: " + found);
}

/*
 * rawplay meets a sparse audio.raw of 2 GiB and more: it must exit 1 with
 * one line and leave the device alone.  What that line is depends on the
 * program's long, as its ELF class says:
 *   32-bit  a long cannot hold such a size.  A 32-bit glibc program
 *           without _FILE_OFFSET_BITS=64 (Debian 12's compiler's default;
 *           Debian 13's sets it, with 64-bit time) opens it without asking
 *           for a large file (O_LARGEFILE; musl always asks), and a kernel
 *           whose file system checks that at the open refuses it with
 *           EOVERFLOW (tmpfs since Linux 6.6: the 6.12 kernels here), so
 *           the line names the open; else the kernel, armmp's or arm64's
 *           (compat), opens the file and seeks to its end with a 64-bit
 *           result, and it is the C library's ftell that refuses the
 *           position with EOVERFLOW, so the line names the size.  Which
 *           one the kernel did is the open's answer in the trace.  Its
 *           text is the C library's, glibc's or musl's, which a static
 *           program holds.
 *   64-bit  the size is measured.  Below 4 GiB it is a buffer this guest's
 *           512 MiB cannot give (the kernel refuses an allocation larger
 *           than its memory); from 4 GiB on, too large for the PCM API's
 *           32-bit counts, which rawplay checks before it allocates.
 */
static void sparse(const std::string &dir, const char *size_arg,
    const char *rawplay, reasons &why)
{
	std::string elf;

	if (!slurp(rawplay, elf) || elf.size() < 5 ||
	    (elf[4] != 1 && elf[4] != 2)) {
		why.push_back(std::string(rawplay) +
		    ": not a 32-bit or 64-bit ELF file");
		return;
	}
	std::string trace;
	bool refused = slurp(at(dir, "trace"), trace) &&
	    traced_with(trace, "\"audio.raw\"", "= -1 EOVERFLOW");
	if (elf[4] == 1 && refused) {
		failed_with(dir, err_failed_to_open_audio_raw_for_reading,
		    eoverflow_text(elf), why);
		why.notes.push_back("the kernel refused the open (EOVERFLOW)");
	} else if (elf[4] == 1)
		failed_with(dir, err_failed_to_get_file_size_of_audio_raw,
		    eoverflow_text(elf), why);
	else if (strtoull(size_arg, NULL, 10) < 1ull << 32)
		failed_with(dir, err_failed_to_allocate_frames, "", why);
	else
		failed_with(dir, err_audio_raw_is_too_large_to_play, "", why);
	if (!traced(dir, "audio.raw", why))
		why.push_back("never opened audio.raw (is strace following "
			      "it?)");
	if (traced(dir, "pcmC0D0p", why))
		why.push_back("opened the playback device");
}

/* Judges one case; false if the kind or its arguments are unknown. */
static bool judge(const char *kind, const std::string &dir, int argc,
    char **argv, reasons &why)
{
	if (strcmp(kind, "capture") == 0 && argc == 1)
		capture(dir, argv[0], false, why);
	else if (strcmp(kind, "capture-own-timer") == 0 && argc == 1)
		capture(dir, argv[0], true, why);
	else if (strcmp(kind, "playback") == 0 && argc == 0)
		playback(dir, why);
	else if (strcmp(kind, "nodrain") == 0 && argc == 0)
		nodrain(dir, why);
	else if (strcmp(kind, "busy") == 0 && argc == 0)
		busy(dir, why);
	else if (strcmp(kind, "read-error") == 0 && argc == 0)
		read_error(dir, why);
	else if (strcmp(kind, "capture-stall") == 0 && argc == 2)
		capture_stall(dir, argv[0], argv[1], why);
	else if (strcmp(kind, "playback-stall") == 0 && argc == 1)
		playback_stall(dir, argv[0], why);
	else if (strcmp(kind, "capture-suspend") == 0 && argc == 2)
		capture_suspend(dir, argv[0], argv[1], why);
	else if (strcmp(kind, "playback-suspend") == 0 && argc == 1)
		playback_suspend(dir, argv[0], why);
	else if (strcmp(kind, "sparse") == 0 && argc == 2)
		sparse(dir, argv[0], argv[1], why);
	else if (strcmp(kind, "host-capture") == 0 && argc == 0)
		host_capture(dir, why);
	else if (strcmp(kind, "host-capture-suspend") == 0 && argc == 1)
		host_capture_suspend(dir, argv[0], why);
	else if (strcmp(kind, "host-playback") == 0 && argc == 1)
		host_playback(dir, argv[0], why);
	else if (strcmp(kind, "host-playback-suspend") == 0 && argc == 1)
		host_playback_suspend(dir, argv[0], why);
	else if (strcmp(kind, "host-playback-suspend-silence") == 0 &&
	    argc == 1)
		host_playback_suspend_silence(dir, argv[0], why);
	else if (strcmp(kind, "power-cut") == 0 && argc == 0)
		power_cut(dir, why);
	else
		return false;
	return true;
}

int main(int argc, char **argv)
{
	if ((argc == 4 || argc == 5) && strcmp(argv[1], "gen") == 0)
		return gen(argv[2], argv[3], argc == 5 ? argv[4] : "0");
	if (argc == 3 && strcmp(argv[1], "suspended") == 0)
		return met_suspend_in(argv[2]) ? 0 : 1;
	if (argc == 3 && strcmp(argv[1], "suspended-before-silence") == 0)
		return suspended_before_silence_in(argv[2]) ? 0 : 1;
	if (argc < 5) {
		fputs("usage: check gen COUNT FILE [FIRST] | "
		      "check suspended[-before-silence] DIR | "
		      "check N NAME KIND DIR [ARG...]\n",
		    stderr);
		return 2;
	}
	reasons why;
	unsigned long number;

	harness(argv[4], why);
	if (!judge(argv[3], argv[4], argc - 5, argv + 5, why)) {
		fprintf(stderr, "check: unknown kind %s or its arguments\n",
		    argv[3]);
		return 2;
	}
	number = strtoul(argv[1], NULL, 10);
	if (why.empty())
		tap_ok(number, argv[2]);
	else
		tap_not_ok(number, argv[2], "%s", why[0].c_str());
	for (size_t i = 1; i < why.size(); i++)
		tap_note("%s", why[i].c_str());
	for (const std::string &n : why.notes)
		tap_note("%s", n.c_str());
	return 0;
}
