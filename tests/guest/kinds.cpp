// SPDX-License-Identifier: MIT
#include "kinds.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "../elf_class.h"
#include "program_messages.h"
#include "trace.h"
#include "walk.h"

static std::string at(const std::string &dir, const char *name)
{
	return dir + "/" + name;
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

void harness(const std::string &dir, reasons &why)
{
	std::string text;

	if (!slurp(at(dir, "harness"), text))
		return;
	for (const std::string &line : lines_of(text))
		why.push_back(line);
}

void gathered(const std::string &dir, reasons &why)
{
	std::string text;

	if (!slurp(at(dir, "notes"), text))
		return;
	for (const std::string &line : lines_of(text))
		why.notes.push_back(line.compare(0, 2, "# ") == 0 ?
			line.substr(2) :
			line);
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

	if (!slurp(at(dir, "trace"), trace)) {
		why.push_back("no strace output");
		return -1;
	}
	return (long)times_in(trace, needle);
}

static bool traced(const std::string &dir, const char *needle, reasons &why)
{
	return times_traced(dir, needle, why) > 0;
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

/* The frame the program was stopped at, or -1 with a reason if it never
 * got there or the harness wrote no frame. */
static long stop_point(const std::string &dir, const char *at_arg, reasons &why)
{
	std::string text;
	unsigned long long n;

	if (!slurp(at(dir, "stopped"), text) || text.empty() || text == "\n") {
		why.push_back(std::string("finished before frame ") + at_arg);
		return -1;
	}
	if (!decimal(text, UINT32_MAX, n)) {
		why.push_back("stopped: not a frame: " + excerpt(text));
		return -1;
	}
	return (long)n;
}

/* Each disturbance of the walk that no allowance of the scene covers is a
 * reason, with what it saw; the allowances that excused some, notes. */
static void judged(const walk &w, const scene &s, const char *what,
    reasons &why)
{
	excused e = excuse(w, s);

	if (w.first < 0 && s.count > 0)
		why.push_back(std::string("none of ") + what);
	for (const std::string &f : e.faults)
		why.push_back(std::string("not ") + what + ": " + f);
	for (const std::string &n : e.notes)
		why.notes.push_back(n);
}

/* How rawcap's audio.raw walks through the SIGNAL the far end played (NULL:
 * the host's source, any signal frame); false if it is not a whole
 * second. */
static bool captured(const std::string &dir, const char *signal_path, walk &w,
    reasons &why)
{
	std::vector<frame> signal, got;
	long size = file_size(at(dir, "audio.raw"));
	span far = { 0, UINT32_MAX };

	if (size != (long)(second * 8)) {
		why.push_back("audio.raw has " +
		    (size < 0 ? std::string("no") : std::to_string(size)) +
		    " bytes");
		return false;
	}
	if (signal_path != NULL) {
		if (!load_frames(signal_path, signal, why))
			return false;
		far = span{ 0, signal.size() };
	}
	if (!load_frames(at(dir, "audio.raw"), got, why))
		return false;
	w = follow(far, got, false);
	why.notes.push_back("captured: " + describe(w));
	return true;
}

/* The overruns rawcap's trace shows (or a playback's underruns, `what`),
 * -1 without a trace. */
static long xruns_in(const std::string &dir, const char *what, reasons &why)
{
	long xruns = times_traced(dir, "EPIPE", why);

	if (xruns > 0)
		why.notes.push_back(std::to_string(xruns) + " " + what);
	return xruns;
}

/* A capture of a whole second from a far end that plays SIGNAL: all of
 * audio.raw is played frames in order, but for what the allowances of the
 * kind excuse (see walk.cpp). */
static void capture(const std::string &dir, const char *signal_path,
    unsigned kind, reasons &why)
{
	walk w;
	scene s;

	quiet_success(dir, why);
	s.kind = kind;
	s.overruns = xruns_in(dir, "overruns", why);
	if (!captured(dir, signal_path, w, why) || s.overruns < 0)
		return;
	judged(w, s, "the played frames in order", why);
}

/*
 * snd-aloop's own timer moves data in steps of whatever time passed, and in
 * this kernel the step that ends a drain is copied and then silenced from
 * its start (clear_capture_buf writes at the capture position the copy
 * began at), so the end of a drained stream arrives damaged at random.  A
 * running PCM of card 1 as the cable's timer makes the steps whole periods
 * from the start, and the damage bounded (drain-damage in walk.cpp).  A
 * stream of whole periods is not touched.
 */
static bool played_frames(const std::string &dir, std::vector<frame> &sent,
    std::vector<frame> &got, reasons &why)
{
	if (!load_frames(at(dir, "audio.raw"), sent, why) ||
	    !load_frames(at(dir, "capture.raw"), got, why))
		return false;
	for (size_t i = 0; i < sent.size(); i++) {
		if (!same(sent[i], signal_frame((uint32_t)i))) {
			why.push_back("audio.raw is not the signal from frame "
				      "0: frame " +
			    std::to_string(i));
			return false;
		}
	}
	return true;
}

/* What the far end recorded of audio.raw: the file's frames in order, but
 * for what the allowances of the kind excuse. */
static void played(const std::string &dir, unsigned kind, long point,
    reasons &why)
{
	std::vector<frame> sent, got;
	scene s;

	if (!played_frames(dir, sent, got, why))
		return;
	s.kind = kind;
	s.point = point;
	s.count = sent.size();
	walk w = follow(span{ 0, sent.size() }, got, true);
	why.notes.push_back("played: " + describe(w));
	judged(w, s, "every frame in order", why);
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
	if (!played_frames(dir, sent, got, why))
		return;
	/* The far end records until two periods past the program's end. */
	if (sent.empty()) {
		size_t lead = 0;
		while (lead < got.size() && silent(got[lead]))
			lead++;
		if (lead != got.size() || got.size() < 2 * period)
			why.push_back("sound on the cable, or too short a "
				      "recording: lead " +
			    std::to_string(lead) + " of " +
			    std::to_string(got.size()));
		return;
	}
	played(dir, k_playback, -1, why);
}

/* Without pcm_drain the frames still queued in the device when the stream
 * closes never reach the cable: up to a buffer of them (two periods) is
 * lost at the end, and what came before arrives as rawplay's would.  This
 * shows that the cable can tell a program that drains from one that does
 * not. */
static void nodrain(const std::string &dir, reasons &why)
{
	quiet_success(dir, why);
	played(dir, k_nodrain, -1, why);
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
 * frames in order, with a run skipped where it was stopped (held-off).
 * It runs untraced, so the emulator's overruns are allowed without a
 * count.  The stop counts where it lands after frame AT, as long as
 * frames of the second were still to be read. */
static void capture_stall(const std::string &dir, const char *signal_path,
    const char *at_arg, reasons &why)
{
	walk w;
	scene s;

	quiet_success(dir, why);
	s.kind = k_stall;
	s.point = stop_point(dir, at_arg, why);
	if (s.point >= (long)second)
		why.push_back("stopped at frame " + std::to_string(s.point) +
		    ", after the whole second was read");
	if (!captured(dir, signal_path, w, why) || s.point < 0)
		return;
	why.notes.push_back("stopped at frame " + std::to_string(s.point));
	judged(w, s, "the played frames in order", why);
}

/* rawplay stopped past the buffer underruns once (k_play_stall), or the
 * system suspended for a second while it plays or drains (k_play_suspend),
 * the stream resumed with what it held: every frame of the file arrives in
 * order, with a gap of silence where it underran or where the far end ran
 * ahead of it.  A file of whole periods keeps the drain's damage out of
 * it. */
static void playback_held(const std::string &dir, const char *at_arg,
    unsigned kind, reasons &why)
{
	quiet_success(dir, why);
	if (kind == k_play_suspend)
		suspended(dir, why);
	long point = stop_point(dir, at_arg, why);
	why.notes.push_back(std::string(kind == k_play_suspend ? "suspended" :
								 "stopped") +
	    " at frame " + std::to_string(point));
	if (point >= 0)
		played(dir, kind, point, why);
}

/*
 * The system suspended for a second while rawcap reads, at frame AT: the
 * stream resumed where it stopped, so the capture is again a whole second
 * of the far end's frames in order, but for what the far end played
 * before rawcap resumed (far-end-ahead), less in all than the second the
 * suspend lasted.  A suspend may also find the
 * stream overrun, when the freeze of a loaded system outlasts the buffer
 * (the overrun-suspended cases make that happen).
 */
static void capture_suspend(const std::string &dir, const char *signal_path,
    const char *at_arg, reasons &why)
{
	walk w;
	scene s;

	quiet_success(dir, why);
	suspended(dir, why);
	s.kind = k_suspend;
	s.most_lost = second - 1;
	s.point = stop_point(dir, at_arg, why);
	s.overruns = xruns_in(dir, "overruns", why);
	if (!captured(dir, signal_path, w, why) || s.overruns < 0 ||
	    s.point < 0)
		return;
	why.notes.push_back("suspended at frame " + std::to_string(s.point));
	judged(w, s, "the played frames in order", why);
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

/* A capture of a whole second of the host's source, as from the cable. */
static void host_capture(const std::string &dir, reasons &why)
{
	capture(dir, NULL, k_host, why);
}

/* The system suspended for a second while rawcap reads, at frame AT, on a
 * card that cannot resume: the prepare path in the trace, and a whole
 * second of the host's frames, the fresh ones in order, and from the
 * suspend on what the virtio allowances excuse, skipping less in all than
 * the second the suspend lasted. */
static void host_capture_suspend(const std::string &dir, const char *at_arg,
    reasons &why)
{
	walk w;
	scene s;

	quiet_success(dir, why);
	prepared_again(dir, true, why);
	s.kind = k_host_suspend;
	s.most_lost = second - 1;
	s.point = stop_point(dir, at_arg, why);
	s.overruns = xruns_in(dir, "overruns", why);
	if (!captured(dir, NULL, w, why) || s.overruns < 0 || s.point < 0)
		return;
	why.notes.push_back("suspended at frame " + std::to_string(s.point));
	judged(w, s, "the host's frames in order", why);
}

/* The host's file of a boot's playbacks (launch --play-to): a WAV header
 * of qemu's defaults, not the stream's, then every frame the device
 * played, one case after the other. */
static const size_t wav_header = 44;

static bool number_in(const std::string &dir, const char *name,
    unsigned long long most, unsigned long long &n, reasons &why)
{
	std::string text;

	if (!slurp(at(dir, name), text)) {
		why.push_back(std::string("no ") + name);
		return false;
	}
	if (!decimal(text, most, n)) {
		why.push_back(std::string(name) + ": not a number up to " +
		    std::to_string(most) + ": " + excerpt(text));
		return false;
	}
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
		if (silent(f) || a_signal_frame(f)) {
			frames.push_back(f);
			i += 8;
		} else {
			strays.push_back(frames.size());
			i += 4;
		}
	}
	return true;
}

/* Whether f was played by an earlier play of the boot than the span's
 * (each play has frames of its own, the later ones further on). */
static bool earlier(const span &sent, const frame &f)
{
	return a_signal_frame(f) && f.left - 1 < sent.base;
}

/*
 * The case's part of the host's file: from the frame after the last one
 * of an earlier play to the first one of a later play, or the end.  All of
 * it is the case's, the silence before its first frame and after its last
 * included, so that a frame of no play there, or a lone sample, is its
 * fault too; a file under one frame has silence alone there.
 */
static bool host_region(const std::string &dir, const char *wav, span &sent,
    std::vector<frame> &region, std::vector<size_t> &strays, reasons &why)
{
	std::vector<frame> host;
	std::vector<size_t> stray_at;
	unsigned long long first, size;
	size_t from = 0, end;
	uint32_t k;

	if (!number_in(dir, "first", UINT32_MAX, first, why) ||
	    !number_in(dir, "size", UINT32_MAX, size, why) ||
	    !load_host_frames(wav, host, stray_at, why))
		return false;
	if (first + size / 8 > UINT32_MAX) {
		why.push_back("first and size: past the last signal frame");
		return false;
	}
	sent = span{ (uint32_t)first, (size_t)size / 8 };
	for (size_t i = 0; i < host.size(); i++) {
		if (earlier(sent, host[i]))
			from = i + 1;
		else if (in_span(sent, host[i], k))
			break;
	}
	for (end = from; end < host.size(); end++) {
		if (!silent(host[end]) && !in_span(sent, host[end], k))
			break;
	}
	region.assign(host.begin() + (long)from, host.begin() + (long)end);
	/* A lone sample between two plays counts for both. */
	strays.clear();
	for (size_t before : stray_at) {
		if (before >= from && before <= end)
			strays.push_back(before - from);
	}
	return true;
}

/* The walk of the case's part of the host's file, its lone samples among
 * the disturbances where they lie. */
static walk host_walk(const span &sent, const std::vector<frame> &region,
    const std::vector<size_t> &strays)
{
	walk w = follow(sent, region, true);
	std::vector<disturbance> seen;
	size_t s = 0;

	for (const disturbance &d : w.seen) {
		for (; s < strays.size() && strays[s] <= d.at; s++)
			seen.push_back(disturbance{
			    upset::lone, strays[s], 1, d.signal });
		seen.push_back(d);
	}
	for (; s < strays.size(); s++)
		seen.push_back(disturbance{
		    upset::lone, strays[s], 1, w.next });
	w.seen = seen;
	return w;
}

/* rawplay's file reaches the host whole, in order, and nothing but silence
 * after its last frame; a file of 1 to 7 bytes plays nothing. */
static void host_playback(const std::string &dir, const char *wav, reasons &why)
{
	std::vector<frame> region;
	std::vector<size_t> strays;
	span sent;
	scene s;

	quiet_success(dir, why);
	if (!traced(dir, "pcmC0D0p", why))
		why.push_back("never opened the playback device");
	if (!host_region(dir, wav, sent, region, strays, why))
		return;
	walk w = host_walk(sent, region, strays);
	s.kind = k_host_play;
	s.count = sent.count;
	if (!w.seen.empty())
		why.notes.push_back("played: " + describe(w));
	judged(w, s, "the file's frames on the host", why);
}

/* The system suspended for a second while rawplay plays or drains: the
 * prepare path in the trace, and the file's frames on the host in order,
 * but for what the prepare dropped where the suspend met it, and what an
 * underrun after it did. */
static void host_playback_suspend(const std::string &dir, const char *wav,
    reasons &why)
{
	std::vector<frame> region;
	std::vector<size_t> strays;
	std::string trace;
	span sent;
	scene s;

	quiet_success(dir, why);
	prepared_again(dir, false, why);
	s.kind = k_host_play_suspend;
	s.point = stop_point(dir, "", why);
	why.notes.push_back("suspended at frame " + std::to_string(s.point));
	s.overruns = xruns_in(dir, "underruns", why);
	if (slurp(at(dir, "trace"), trace) && prepares_in(trace) > 0)
		s.prepares = prepares_in(trace) - 1;
	if (!host_region(dir, wav, sent, region, strays, why) || s.point < 0)
		return;
	walk w = host_walk(sent, region, strays);
	s.count = sent.count;
	why.notes.push_back("played: " + describe(w));
	judged(w, s, "the file's frames on the host", why);
}

/* A suspend between the last frames and the silence after them: the
 * stream is prepared again in the write of the silence, and the silence
 * must still end a whole period of the ring as it then stands, or this
 * driver, which sends whole periods only, never plays it and the drain
 * fails.  Otherwise as any suspended playback. */
static void host_playback_suspend_silence(const std::string &dir,
    const char *wav, reasons &why)
{
	std::string trace;

	host_playback_suspend(dir, wav, why);
	if (!slurp(at(dir, "trace"), trace) || !suspended_before_silence(trace))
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
	for (const char *key : { "first", "frames", "cut_ms" }) {
		unsigned long long n;
		if (!decimal(f[key], UINT32_MAX, n)) {
			why.push_back(std::string(key) +
			    " in the facts of its cut: not a number");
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
	unsigned long long old, first, count;

	*whole = false;
	if (!slurp(at(dir, "audio.raw"), bytes))
		return "no audio.raw";
	if (bytes.empty())
		return "an empty audio.raw";
	for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
		frames.push_back(frame_at(bytes, i));
	if (decimal(f.at("old"), UINT32_MAX, old) &&
	    bytes.size() == second * 8) {
		size_t i = 0;
		while (i < frames.size() &&
		    same(frames[i], signal_frame((uint32_t)(old + i))))
			i++;
		if (i == frames.size())
			return "the old recording";
	}
	if (bytes.size() != second * 8)
		return "audio.raw of " + std::to_string(bytes.size()) +
		    " bytes";
	decimal(f.at("first"), UINT32_MAX, first);
	decimal(f.at("frames"), UINT32_MAX, count);
	walk w = follow(span{ (uint32_t)first, (size_t)count }, frames, false);
	scene s;
	s.kind = k_power_cut;
	excused e = excuse(w, s);
	if (w.first < 0 || !e.faults.empty())
		return "not the new capture: " + describe(w) +
		    (e.faults.empty() ? "" : ": " + e.faults[0]);
	*whole = true;
	std::string found = "the new capture, whole";
	for (const std::string &n : e.notes)
		found += "; " + n;
	return found;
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
	bool whole, reference_whole, judged_cut;
	unsigned long long ms = 0;

	judged_cut = cut_note(dir, "rawcap", ours, found, &whole, why,
	    why.notes);
	/* arecord's cut is the reference: noted beside rawcap's, never a
	 * reason. */
	cut_note(dir, "arecord", reference, theirs, &reference_whole, unheeded,
	    why.notes);
	if (!judged_cut)
		return;
	if (ours["exit"] != "0")
		why.push_back("exit " + ours["exit"]);
	if (ours["printed"] != "0")
		why.push_back("printed something (see its cut's boot)");
	decimal(ours["cut_ms"], UINT32_MAX, ms);
	if (ms > (unsigned long long)cut_within_ms)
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
	unsigned long long size;

	if (!decimal(size_arg, UINT64_MAX, size)) {
		why.push_back(std::string("not a size: ") + size_arg);
		return;
	}
	const int bits = slurp(rawplay, elf) ? elf_class_bits(elf) : 0;
	if (bits == 0) {
		why.push_back(std::string(rawplay) +
		    ": not a 32-bit or 64-bit ELF file");
		return;
	}
	std::string trace;
	bool refused = slurp(at(dir, "trace"), trace) &&
	    traced_with(trace, "\"audio.raw\"", "= -1 EOVERFLOW");
	if (bits == 32 && refused) {
		failed_with(dir, err_failed_to_open_audio_raw_for_reading,
		    eoverflow_text(elf), why);
		why.notes.push_back("the kernel refused the open (EOVERFLOW)");
	} else if (bits == 32)
		failed_with(dir, err_failed_to_get_file_size_of_audio_raw,
		    eoverflow_text(elf), why);
	else if (size < 1ull << 32)
		failed_with(dir, err_failed_to_allocate_frames, "", why);
	else
		failed_with(dir, err_audio_raw_is_too_large_to_play, "", why);
	if (!traced(dir, "audio.raw", why))
		why.push_back("never opened audio.raw (is strace following "
			      "it?)");
	if (traced(dir, "pcmC0D0p", why))
		why.push_back("opened the playback device");
}

/* The kinds, each with the number of its arguments and its judge; the
 * guest cases' table names them (tests/guest/cases.txt), and the host-
 * kinds are the virtio card's, whose far end is the host. */
struct kind_judge {
	const char *name;
	int args;
	void (*judge)(const std::string &dir, const char *const *arg,
	    reasons &why);
};

static const struct kind_judge judges[] = {
	/* capture SIGNAL: rawcap while the far end plays SIGNAL */
	{ "capture", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    capture(dir, arg[0], k_capture, why);
	    } },
	/* capture-own-timer SIGNAL: the same, snd-aloop on its own timer */
	{ "capture-own-timer", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    capture(dir, arg[0], k_own_timer, why);
	    } },
	/* playback: rawplay of audio.raw, the far end records */
	{ "playback", 0,
	    [](const std::string &dir, const char *const *, reasons &why) {
		    playback(dir, why);
	    } },
	/* nodrain: the same by a program that does not drain: the negative
	 * control, it must lose the tail */
	{ "nodrain", 0,
	    [](const std::string &dir, const char *const *, reasons &why) {
		    nodrain(dir, why);
	    } },
	/* busy: a program on a device another process holds */
	{ "busy", 0,
	    [](const std::string &dir, const char *const *, reasons &why) {
		    busy(dir, why);
	    } },
	/* read-error: rawplay of a file whose read fails */
	{ "read-error", 0,
	    [](const std::string &dir, const char *const *, reasons &why) {
		    read_error(dir, why);
	    } },
	/* capture-stall SIGNAL AT: rawcap held off past the buffer at frame
	 * AT */
	{ "capture-stall", 2,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    capture_stall(dir, arg[0], arg[1], why);
	    } },
	/* playback-stall AT: rawplay held off likewise */
	{ "playback-stall", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    playback_held(dir, arg[0], k_play_stall, why);
	    } },
	/* capture-suspend SIGNAL AT: the system suspended while rawcap is
	 * at AT */
	{ "capture-suspend", 2,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    capture_suspend(dir, arg[0], arg[1], why);
	    } },
	/* playback-suspend AT: likewise rawplay */
	{ "playback-suspend", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    playback_held(dir, arg[0], k_play_suspend, why);
	    } },
	/* sparse SIZE RAWPLAY: rawplay of a sparse audio.raw of SIZE bytes */
	{ "sparse", 2,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    sparse(dir, arg[0], arg[1], why);
	    } },
	/* host-capture: rawcap of the host's source */
	{ "host-capture", 0,
	    [](const std::string &dir, const char *const *, reasons &why) {
		    host_capture(dir, why);
	    } },
	/* host-capture-suspend AT: the system suspended while rawcap is at
	 * AT */
	{ "host-capture-suspend", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    host_capture_suspend(dir, arg[0], why);
	    } },
	/* host-playback WAV: rawplay into the host's file WAV, judged on
	 * the host from the directory the guest brought back (its "first"
	 * frame and "size") */
	{ "host-playback", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    host_playback(dir, arg[0], why);
	    } },
	/* host-playback-suspend WAV: likewise, the system suspended */
	{ "host-playback-suspend", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    host_playback_suspend(dir, arg[0], why);
	    } },
	/* host-playback-suspend-silence WAV: likewise, suspended between
	 * the write of the last frames and that of the silence after them */
	{ "host-playback-suspend-silence", 1,
	    [](const std::string &dir, const char *const *arg, reasons &why) {
		    host_playback_suspend_silence(dir, arg[0], why);
	    } },
	/* power-cut: what rawcap's disk kept through a power cut
	 * (DIR/rawcap), and arecord's (DIR/arecord) */
	{ "power-cut", 0,
	    [](const std::string &dir, const char *const *, reasons &why) {
		    power_cut(dir, why);
	    } },
};

void print_kinds(void)
{
	for (const struct kind_judge &k : judges)
		printf("%s\n", k.name);
}

bool judge(const char *kind, const std::string &dir, int argc,
    const char *const *argv, reasons &why)
{
	for (const struct kind_judge &k : judges) {
		if (strcmp(k.name, kind) != 0)
			continue;
		if (argc != k.args)
			return false;
		k.judge(dir, argv, why);
		return true;
	}
	return false;
}
