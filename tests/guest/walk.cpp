// SPDX-License-Identifier: MIT
#include "walk.h"

#include <algorithm>

// Compares a capture, frame by frame, with a numbered test signal and decides which differences a
// case may show. follow keeps in w.next the signal frame due, and records whatever departs from it
// in w.seen as disturbances, in capture order. excuse then offers each disturbance to the rows of
// allowances, where limit says how often a row may serve and fits whether the place is right. What
// no row takes becomes a fault, what one takes becomes a note, and describe puts both into words.
bool same(const frame &a, const frame &b)
{
	return a.left == b.left && a.right == b.right;
}

bool silent(const frame &f)
{
	return f.left == 0 && f.right == 0;
}

// The left sample is the frame's number plus one, so it names the frame, and the right one is
// computed from the left, so a damaged or mixed frame gives itself away. Frame 0 is left 1, right
// 0x1E3779B0.
frame signal_frame(uint32_t i)
{
	return frame{ i + 1, ((i + 1) * 2654435761u) ^ 0x80000001u };
}

// i is an offset in bytes, not a frame number, and eight bytes must follow it. Samples are
// little-endian; the top byte is widened to uint32_t first because shifting it as an int could
// reach the sign bit.
frame frame_at(const std::string &bytes, size_t i)
{
	const unsigned char *b = (const unsigned char *)bytes.data() + i;
	frame f;

	f.left = b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
	f.right = b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24;
	return f;
}

// A left of 0 has to be refused by itself: left - 1 would wrap to the highest number, whose signal
// frame has left 0 again, so { 0, 0x80000001 } would pass as signal.
bool a_signal_frame(const frame &f)
{
	return !silent(f) && f.left != 0 && same(f, signal_frame(f.left - 1));
}

bool in_span(const span &s, const frame &f, uint32_t &k)
{
	/* The left sample names the signal frame it must be. */
	k = f.left - 1 - s.base;
	// k is unsigned, so a frame from before the span wraps to a large number and fails the one
	// comparison. With a base of 100, left 101 gives k 0 and left 100 gives 0xFFFFFFFF. k is set
	// even when the answer is false.
	return a_signal_frame(f) && k < s.count;
}

const frame virtio_status = { 0x8000, 0 };

/* A run of frames of one sort that do not move the signal on. */
struct run {
	upset what = upset::lead;
	size_t from = 0, frames = 0, status = 0;
	// The signal frame the run began with; for silence and foreign frames, which carry no number,
	// follow passes the frame due instead.
	uint32_t first = 0;
	bool in_order = false;
};

static void close_run(walk &w, run &r, bool last)
{
	if (r.frames == 0)
		return;
	disturbance d{ r.what, r.from, r.frames, w.next };
	d.last = last;
	d.status = r.status;
	if (r.what == upset::stale) {
		d.behind = w.next - r.first;
		d.in_order = r.in_order;
	}
	w.seen.push_back(d);
	r = run{};
}

/* A frame that does not move the signal on: it starts a run or goes on
 * with one. */
static void extend(walk &w, run &r, upset what, size_t i, uint32_t k,
    const frame &f)
{
	// A run holds one sort only, so silence that turns into stale frames gives two disturbances,
	// each judged by itself.
	if (r.frames > 0 && r.what != what)
		close_run(w, r, false);
	if (r.frames == 0) {
		r.what = what;
		r.from = i;
		r.first = k;
		r.in_order = true;
	}
	// r.frames does not count this frame yet, so it is the frame's offset in the run: in a run
	// from 100 the third frame must be 102. Once broken, the order stays broken.
	r.in_order = r.in_order && k == r.first + r.frames;
	r.status += what == upset::foreign && same(f, virtio_status);
	r.frames++;
}

/* A frame of the signal at or past the next one due. */
static void move_on(walk &w, run &r, size_t i, uint32_t k, bool whole)
{
	bool silence_before = r.frames > 0 && r.what == upset::silence;
	// The length is saved here because close_run empties the run before the gap is judged.
	size_t quiet = silence_before ? r.frames : 0;

	if (w.first < 0) {
		close_run(w, r, false);
		w.first = k;
		// Only a capture that must hold the whole signal is charged for a missing head; otherwise
		// it may begin at any frame.
		if (whole && k > 0)
			w.seen.push_back(disturbance{ upset::skip, i, k, 0 });
		w.next = k + 1;
		return;
	}
	// With 100 due, 50 silent frames and then frame 150 make one silence in place and no skip.
	// Were frame 160 next, the silence would stand as an insertion and a skip of 60 would follow
	// it.
	if (k > w.next && quiet == k - w.next) {
		/* The silence stood in for those frames. */
		close_run(w, r, false);
		// quiet is above zero here, so close_run has just added the silence, and back() is that
		// entry.
		w.seen.back().in_place = true;
	} else {
		// The run is closed even if the frame due comes next: it then was an insertion, and
		// nothing of the signal is missing.
		close_run(w, r, false);
		if (k > w.next)
			w.seen.push_back(disturbance{
			    upset::skip, i, k - w.next, w.next });
	}
	w.next = k + 1;
}

// Every frame of the capture ends up in the leading silence, moves the signal on, or joins a run.
// whole says that the capture must hold the span from its first frame to its last, so that a
// missing head or tail counts as a skip.
walk follow(const span &signal, const std::vector<frame> &capture, bool whole)
{
	walk w;
	run r;
	size_t i = 0;

	// Leading silence is taken off before the loop, so that it is recorded as a lead and not as
	// silence within the signal. A capture of nothing but silence ends as one lead.
	while (i < capture.size() && silent(capture[i]))
		i++;
	if (i > 0)
		w.seen.push_back(disturbance{ upset::lead, 0, i, 0 });
	// The order of the tests matters: silence has no number, and k means something only once
	// in_span has accepted the frame. Until a first signal frame is found any one in the span will
	// do; after that a lower number than the one due is stale.
	for (; i < capture.size(); i++) {
		const frame &f = capture[i];
		uint32_t k = 0;
		if (silent(f))
			extend(w, r, upset::silence, i, w.next, f);
		else if (!in_span(signal, f, k))
			extend(w, r, upset::foreign, i, w.next, f);
		else if (w.first < 0 || k >= w.next)
			move_on(w, r, i, k, whole);
		else
			extend(w, r, upset::stale, i, k, f);
	}
	// The run still open here reaches the capture's end, which several allowances demand, so it is
	// the only one closed as last.
	close_run(w, r, true);
	// With a count of 48000 and 47900 due, the last 100 frames never came: they are a skip placed
	// just past the capture's last frame. It follows the closing run, so trailing silence and the
	// missing tail are judged separately.
	if (whole && w.next < signal.count)
		w.seen.push_back(disturbance{ upset::skip, capture.size(),
		    signal.count - w.next, w.next, 0, false, false, true });
	return w;
}

static const char *upset_name(upset what)
{
	switch (what) {
	case upset::lead:
		return "lead";
	case upset::skip:
		return "skip";
	case upset::stale:
		return "stale run";
	case upset::silence:
		return "silence";
	case upset::foreign:
		return "frames of no signal";
	case upset::lone:
		return "lone sample";
	}
	return "?";
}

// A stale run reads, for example, "stale run of 1024 at 9100 (signal 9000, 4096 back, in order)":
// the first place counts frames of the capture, the second is the signal frame due.
std::string describe(const disturbance &d)
{
	std::string s = std::string(upset_name(d.what)) + " of " +
	    std::to_string(d.frames) + " at " + std::to_string(d.at) +
	    " (signal " + std::to_string(d.signal);

	if (d.what == upset::stale)
		s += ", " + std::to_string(d.behind) + " back" +
		    (d.in_order ? ", in order" : "");
	if (d.in_place)
		s += ", in place";
	if (d.status > 0)
		s += ", " + std::to_string(d.status) + " the device's status";
	if (d.last)
		s += ", to the end";
	return s + ")";
}

std::string describe(const walk &w)
{
	std::string s = "first " + std::to_string(w.first) + " next " +
	    std::to_string(w.next) + ", " + std::to_string(w.seen.size()) +
	    " disturbances";

	// Three disturbances are enough to recognise a broken walk; the count before them still gives
	// the full number.
	for (size_t i = 0; i < w.seen.size() && i < 3; i++)
		s += (i == 0 ? ": " : "; ") + describe(w.seen[i]);
	if (w.seen.size() > 3)
		s += "; ...";
	return s;
}

/*
 * The allowances.  Each excuses a disturbance of its sort whose size lies
 * within [least, most], in its place, as many times as its count says, in
 * the kinds of its scope; the first that fits in this order takes it.  The
 * figures are those of the runs that set the bound, with the commit that
 * brought them.  A disturbance that none excuses fails its case.
 */
static const unsigned captures = k_capture | k_own_timer | k_stall | k_suspend |
    k_power_cut | k_host | k_host_suspend;
// The kinds are bits, so one row can serve several. is_playback uses this set too, and with it
// decides whether a place is measured in the signal or in the capture.
static const unsigned cable_plays = k_playback | k_play_stall | k_play_suspend |
    k_nodrain;
static const size_t dropped_by_prepare = buffer + period;

// The numbers in a row are least, most, most_times, before, reach and total; a total of 0 sets no
// bound, and most_times is 0 where limit works the count out from the scene. Keep narrow rows
// above wide ones: in a stall, "emulator-overrun" fits anywhere, and placed above "held-off" it
// could take the skip that "held-off" must show, which would then be reported as missing.
const allowance allowances[] = {
	{ "far-end-first", 1, period, 1, 0, 0, 0,
	    "loopback_pos_update (aloop.c), qemu's capture voice",
	    "the far end plays before rawcap starts (guest-tests waits for its "
	    "stream to run; qemu reads its source from the capture's start), "
	    "so what the cable or the device brings first is the signal, but "
	    "for a step of the cable's timer, a period; lead 0 in every "
	    "capture of four runs of the vm and arm stages with this table",
	    captures, upset::lead, times::fixed, place::start, false },
	{ "recorder-first", 1, 5 * second, 1, 0, 0, 0,
	    "guest-tests' start_recording, wait_running",
	    "arecord records before rawplay starts, for as long as the guest "
	    "takes to start it once arecord runs: 1024 to 13312 frames in four "
	    "runs of the vm and arm stages; guest-tests gives a stream 5 s to "
	    "start",
	    cable_plays, upset::lead, times::fixed, place::start, false },
	{ "host-idle", 1, period, 1, 0, 0, 0,
	    "rawplay's silence after its last frames, qemu's wav voice",
	    "between the play before and this one: the silence that completed "
	    "that one's last period, less than a period; qemu writes nothing "
	    "while the device is stopped: 128 to 1023 frames in four runs of "
	    "the vm and arm stages",
	    k_host_play | k_host_play_suspend, upset::lead, times::fixed,
	    place::start, false },
	{ "held-off", buffer, second, 1, 0, period, 0,
	    "snd_pcm_update_hw_ptr0's xrun, then snd_pcm_prepare",
	    "rawcap held past the buffer overruns there, and the prepare drops "
	    "the ring, a buffer at the least; held 0.2 s and until the kernel "
	    "shows it, 9216 to 11264 frames lost at exactly the frame it was "
	    "held at in each of 73 stalls a run in four runs of the vm and arm "
	    "stages (the cases: b833975, 8388e83)",
	    k_stall, upset::skip, times::fixed, place::window, true },
	{ "far-end-ahead", 1, second - 1, 1, 0, buffer, 0,
	    "snd_pcm_resume, guest-tests' suspend_system",
	    "rawcap is held off until the far end runs again, and what the far "
	    "end played before rawcap resumed is lost: less than the second "
	    "the suspend lasts, after what its ring held at the stop, a buffer "
	    "at the most: 1024 to 3072 frames, 10240 to 13312 where the hold "
	    "overran first, at the frame it was stopped at or a period on (9 "
	    "of 21 in one run), in four runs of the vm and arm stages (the "
	    "cases: acd0a1a)",
	    k_suspend, upset::skip, times::fixed, place::window, false },
	{ "missed-wrap", buffer, buffer, 2, 0, 0, 0,
	    "loopback_jiffies_timer_pos_update (aloop.c), "
	    "snd_pcm_update_hw_ptr0's missed interrupt check",
	    "a guest kept waiting longer than the buffer: the core misses that "
	    "the ring went round once more and counts a buffer less; 3 of 50 "
	    "captures had one (2f25d97), one more in later runs (3af9951)",
	    k_own_timer, upset::skip, times::fixed, place::wrap, false },
	{ "wrap-caught-up", 1, buffer, 2, 0, 0, 0,
	    "snd_pcm_update_hw_ptr0's double acknowledged interrupt check",
	    "the core that missed the wrap counts it later at once, and the "
	    "read goes over the buffer before again, in order, unless the "
	    "second ends first: a repeat after each such skip in four captures "
	    "(5139e3f)",
	    k_own_timer, upset::stale, times::fixed, place::after_wrap, false },
	{ "emulator-overrun", buffer, second, 2, 0, 0, 0,
	    "snd_pcm_update_hw_ptr0's xrun, then snd_pcm_prepare",
	    "the emulator's timer stalls past the buffer; the prepare drops "
	    "the ring, a buffer at the least; none of 24 captures overran in "
	    "three runs of every guest side by side (acd0a1a), so two leave "
	    "room for a machine loaded more; the trace gives no place",
	    k_capture | k_stall | k_power_cut | k_host | k_host_suspend,
	    upset::skip, times::per_overrun, place::anywhere, false },
	{ "overrun-before-suspend", buffer, second, 3, 0, 0, 0,
	    "snd_pcm_update_hw_ptr0's xrun, snd_pcm_suspend of an XRUN stream",
	    "a freeze longer than the buffer finds the stream overrun (the "
	    "overrun-suspended cases make it so): one more than the emulator's "
	    "two, 12288 frames at most in the vm and arm stages (acd0a1a)",
	    k_suspend, upset::skip, times::per_overrun, place::anywhere,
	    false },
	{ "own-timer-overrun", buffer, second, 12, 0, 0, 0,
	    "loopback_jiffies_timer_pos_update (aloop.c)",
	    "snd-aloop's own timer moves the cable by the time that passed, so "
	    "a guest kept waiting overruns more often: up to 6 at a load "
	    "average of 34 (4d5b0c5); 12 still tell the emulator from a "
	    "program that overruns every period, 47 times a second",
	    k_own_timer, upset::skip, times::per_overrun, place::anywhere,
	    false },
	{ "virtio-reread", 1, 40000, 0, 0, 0, 40000,
	    "virtsnd_pcm_msg_complete (sound/virtio/virtio_pcm_msg.c)",
	    "a message back without data counts as a whole one, so the capture "
	    "holds frames of its ring again, at most one run a message: 1102 "
	    "to 35546 in a second in 54 captures (e51768d)",
	    k_host_suspend, upset::stale, times::per_message, place::from_point,
	    false },
	{ "virtio-ahead", 1, second - 1, 0, 0, 0, 0,
	    "virtsnd_pcm_msg_complete, qemu's capture voice",
	    "the host's source goes on while the stream is prepared again, and "
	    "each message placed anew jumps over what the last left out: up to "
	    "39 jumps after a suspend at 0.2 s in four runs of the vm and arm "
	    "stages, one a message",
	    k_host_suspend, upset::skip, times::per_message, place::from_point,
	    false },
	{ "virtio-status", 1, 1, 4, 0, 0, 0,
	    "virtio_snd_pcm_status (qemu hw/audio/virtio-snd.c)",
	    "qemu writes a short message's status right after its data: 2 at "
	    "the most in 54 captures (e51768d)",
	    k_host_suspend, upset::foreign, times::fixed, place::from_point,
	    false },
	{ "qemu-late", 1, 480, 2, 0, 0, 0,
	    "qemu's audio thread (in.buffer-length=10000 in launch)",
	    "what qemu does not take of its 10 ms in time is gone before the "
	    "guest could see it: 480 frames once in a loaded run (ef16e9b); up "
	    "to 480 at the start of each capture after the boot's first, and "
	    "once more, in four runs of the vm and arm stages",
	    k_host | k_host_suspend, upset::skip, times::fixed, place::anywhere,
	    false },
	{ "underrun-silence", 1, second, 1, 0, buffer, 0,
	    "snd_pcm_update_hw_ptr0's xrun, loopback_pos_update",
	    "rawplay held past its ring underruns where its last frame played, "
	    "and the far end records silence until it writes again: 7168 to "
	    "13312 frames in each of 80 stalls a run in four runs of the vm "
	    "and arm stages",
	    k_play_stall, upset::silence, times::fixed, place::window, false },
	{ "suspend-silence", 1, second, 1, buffer, buffer, 0,
	    "snd_pcm_suspend, loopback_pos_update",
	    "the far end runs again before rawplay, and records silence until "
	    "rawplay resumes, where the suspend met the ring: 1024 to 13312 "
	    "frames in four runs of the vm and arm stages",
	    k_play_suspend, upset::silence, times::fixed, place::window,
	    false },
	{ "stale-where-stopped", 1, period, 1, buffer, buffer, 0,
	    "loopback_pos_update, copy_play_buf (aloop.c)",
	    "where a playback stream stopped the far end gets up to a period "
	    "of the ring's frames again (b833975)",
	    k_play_stall | k_play_suspend, upset::stale, times::fixed,
	    place::window, false },
	{ "stale-at-close", 1, period, 1, 0, 0, 0,
	    "loopback_pos_update, copy_play_buf (aloop.c)",
	    "the same where the stream stops at its end (b833975)", cable_plays,
	    upset::stale, times::fixed, place::after_end, false },
	{ "drain-damage", 1, period - 1, 1, 0, 0, 0,
	    "clear_capture_buf in loopback_pos_update (aloop.c)",
	    "a drain that ends inside a period has that period's first frames "
	    "silenced, under emulation up to all of the rest",
	    k_playback, upset::silence, times::fixed, place::last_period,
	    false },
	{ "drain-damage-tail", 1, period - 1, 1, 0, 0, 0,
	    "clear_capture_buf in loopback_pos_update (aloop.c)",
	    "the same, the whole rest of the period silenced", k_playback,
	    upset::skip, times::fixed, place::last_period, false },
	{ "undrained-tail", 1, buffer, 1, 0, 0, 0,
	    "snd_pcm_release without drain",
	    "what the device still held when the stream closed, two periods at "
	    "the most; 1920 frames of the second lost in four runs of the vm "
	    "and arm stages",
	    k_nodrain, upset::skip, times::fixed, place::tail, true },
	{ "after-the-end", 1, 30 * second, 1, 0, 0, 0,
	    "guest-tests' stop_recording",
	    "the recording goes on two periods past the program's end, as long "
	    "as a loaded guest takes for that, 30 s at the most: 3072 to 8320 "
	    "frames in four runs of the vm and arm stages",
	    cable_plays, upset::silence, times::fixed, place::after_end,
	    false },
	{ "host-pad", 1, period, 1, 0, 0, 0,
	    "rawplay's silence after its last frames, qemu's wav voice",
	    "rawplay completes the last period with silence, and the host's "
	    "file has nothing more of the play: 128 to 1024 frames in four "
	    "runs of the vm and arm stages",
	    k_host_play | k_host_play_suspend, upset::silence, times::fixed,
	    place::after_end, false },
	{ "virtio-prepare-drop", 1, dropped_by_prepare, 1, dropped_by_prepare,
	    2 * buffer, 0,
	    "virtsnd_pcm_msg_send, snd_pcm_prepare after RESUME's ENOSYS",
	    "the prepare drops what the ring held and the period the device "
	    "had taken, ending where the suspend met the program (the tail for "
	    "a suspend at the end): 399 to 1768 frames (dc25326), 1237 to 1815 "
	    "in four runs of the vm and arm stages; the point is the poller's "
	    "look before the freeze, which a loaded guest lets the program "
	    "write past: the drop began 2401 frames after it in one of five "
	    "loaded runs (e9e2e5f)",
	    k_host_play_suspend, upset::skip, times::fixed, place::window,
	    true },
	{ "virtio-underrun-drop", 1, dropped_by_prepare, 2, dropped_by_prepare,
	    0, 0, "snd_pcm_prepare after an underrun",
	    "an underrun after the resume, on the slower arm64 guest, is "
	    "prepared again and may lose as much once more; two at the most, "
	    "as the emulator's overruns on the cable (dc25326)",
	    k_host_play_suspend, upset::skip, times::per_overrun,
	    place::from_point, false },
	{ "virtio-lone-sample", 1, 1, 0, dropped_by_prepare, 0, 0,
	    "qemu's virtio-snd stopped by the driver",
	    "qemu writes part of a frame into its file as the device stops: "
	    "one for each prepare (6c42859)",
	    k_host_play_suspend, upset::lone, times::per_prepare,
	    place::from_point, false },
};
const size_t allowance_count = sizeof(allowances) / sizeof(allowances[0]);

static bool is_playback(const scene &s)
{
	return (s.kind & (cable_plays | k_host_play | k_host_play_suspend)) !=
	    0;
}

// How many disturbances a row may excuse in this scene. A result of 0 shuts the row, since excuse
// asks for fewer uses than the limit.
static long limit(const allowance &a, const scene &s)
{
	switch (a.times) {
	case times::fixed:
		return a.most_times;
	case times::per_overrun:
		// A negative count means that the overruns are not known, and the row's own bound stands.
		// Otherwise each use needs an overrun behind it: with a bound of 2, one overrun allows one
		// skip and none allows none.
		return s.overruns < 0 ? a.most_times :
					std::min(s.overruns, a.most_times);
	case times::per_message:
		if (s.point < 0)
			return 0;
		// One for each period from the point to the end of the second, rounded up, then
		// stream_periods and one more. A point two and a half periods before the end gives 3 +
		// stream_periods + 1. The min keeps the unsigned subtraction from wrapping for a point
		// past the second.
		return (long)((second - std::min((size_t)s.point, second) +
				  period - 1) /
			period +
		    stream_periods + 1);
	case times::per_prepare:
		return (long)s.prepares;
	}
	return 0;
}

/* Whether d lies where a may excuse it; `wraps` the missed wraps not yet
 * caught up, `end` the walk's last signal frame but one. */
static bool fits(const allowance &a, const disturbance &d, const scene &s,
    size_t wraps, uint32_t end)
{
	// A playback's recording starts at a time of its own, so its places are counted in signal
	// frames; a capture's are counted in the frames captured. s.point is compared with either, so
	// it must be in the same measure.
	size_t at = is_playback(s) ? d.signal : d.at;
	size_t r = s.count % period;

	/* Frames of no signal are excused only as the device's status, and
	 * what a playback repeats only from its ring. */
	if (d.what == upset::foreign && d.status != d.frames)
		return false;
	// The ring holds no more than a buffer, so a repeat from further back cannot have come from
	// it.
	if (d.what == upset::stale && is_playback(s) && d.behind > buffer)
		return false;
	switch (a.where) {
	case place::anywhere:
	case place::wrap:
		return true;
	case place::start:
		return d.at == 0;
	case place::window:
		// before is added to the place, not taken from the point: with a point of 100 and a before
		// of 300 the unsigned difference would wrap and refuse everything. A negative point means
		// there is none, and nothing fits.
		return s.point >= 0 && at + a.before >= (size_t)s.point &&
		    at <= (size_t)s.point + a.reach;
	case place::from_point:
		return s.point >= 0 && at + a.before >= (size_t)s.point;
	case place::after_wrap:
		// A catch-up needs a missed wrap still open and must repeat exactly the buffer before, in
		// order. Only the capture's end may cut it short.
		return wraps > 0 && d.in_order && d.behind == buffer &&
		    (d.frames == buffer || d.last);
	case place::after_end:
		// end is the frame due after the walk, so the disturbance lies behind all of the signal
		// that was heard. Silence must also run to the capture's end.
		return d.signal == end && (d.what != upset::silence || d.last);
	case place::tail:
		return d.last;
	case place::last_period:
		// r is what the signal puts into its last, partly filled period. Were the period 1000 and
		// the count 5600, r would be 600: the damage must begin at frame 5000, span at least 400
		// frames and not pass 5600. A signal of whole periods has no such place.
		return r != 0 && d.signal == s.count - r &&
		    d.frames + r >= period && d.signal + d.frames <= s.count &&
		    (d.in_place || d.last);
	}
	return false;
}

static std::string upsets(size_t n, const char *what)
{
	return std::to_string(n) + " " + what;
}

// Judges a finished walk. Each disturbance uses up one row, then the sums over the whole walk and
// the rows that must have been used are checked, so a walk without a single disturbance can still
// fail.
excused excuse(const walk &w, const scene &s)
{
	excused e;
	std::vector<long> used(allowance_count, 0);
	std::vector<size_t> frames(allowance_count, 0);
	std::vector<std::string> seen(allowance_count);
	std::vector<std::string> faults;
	size_t wraps = 0;

	// Capture order is needed here: a missed wrap has to be counted before the repeat that makes
	// up for it is looked at.
	for (const disturbance &d : w.seen) {
		size_t a = 0;
		for (; a < allowance_count; a++) {
			const allowance &x = allowances[a];
			// A row that is used up or does not fit passes the disturbance on to later ones. In a
			// stall a second skip at the point finds "held-off" spent and may still be taken by
			// "emulator-overrun", if overruns are left for it.
			if ((x.kinds & s.kind) == 0 || x.what != d.what ||
			    d.frames < x.least || d.frames > x.most ||
			    used[a] >= limit(x, s) ||
			    (x.total != 0 && frames[a] + d.frames > x.total) ||
			    !fits(x, d, s, wraps, w.next))
				continue;
			break;
		}
		if (a == allowance_count) {
			faults.push_back(describe(d));
			continue;
		}
		used[a]++;
		frames[a] += d.frames;
		if (used[a] <= 3)
			seen[a] += (used[a] == 1 ? "" : "; ") + describe(d);
		// The count cannot fall below zero, because fits accepts an after_wrap disturbance only
		// while wraps is above zero.
		if (allowances[a].where == place::wrap)
			wraps++;
		else if (allowances[a].where == place::after_wrap)
			wraps--;
	}
	// Excused skips count as well, so many small losses, each within its row, can still be too
	// much together. Silence and repeats are left out, and a most_lost of 0 sets no bound.
	size_t lost = 0;
	for (const disturbance &d : w.seen)
		lost += d.what == upset::skip ? d.frames : 0;
	if (s.most_lost != 0 && lost > s.most_lost)
		faults.push_back(upsets(lost, "frames skipped in all") +
		    ", more than " + std::to_string(s.most_lost));
	// Eight faults print as five and "3 more such". The checks below add theirs past this cut, so
	// they are always shown.
	for (size_t i = 0; i < faults.size() && i < 5; i++)
		e.faults.push_back(faults[i] + ", which no allowance covers");
	if (faults.size() > 5)
		e.faults.push_back(upsets(faults.size() - 5, "more such"));
	for (size_t a = 0; a < allowance_count; a++) {
		const allowance &x = allowances[a];
		if ((x.kinds & s.kind) == 0)
			continue;
		// This looks at the overruns themselves, even if no skip was charged to the row. An
		// unknown count is negative and never exceeds the bound.
		if (x.times == times::per_overrun && s.overruns > x.most_times)
			e.faults.push_back(upsets((size_t)s.overruns,
					       "overruns") +
			    ", more than " + x.name + "'s " +
			    std::to_string(x.most_times));
		// A case made to provoke a loss proves nothing if the loss is absent, so an unused needed
		// row is a fault. A point of 0 lifts the demand. A negative point does not, and as no
		// window fits then, a needed window row fails the case.
		if (x.needed && used[a] == 0 && s.point != 0)
			e.faults.push_back(std::string("no ") +
			    upset_name(x.what) + " that " + x.name +
			    " must show");
		// What was excused is still reported, so that a passing case shows how much of its
		// allowance it used.
		if (used[a] > 0)
			e.notes.push_back(std::string(x.name) + " excused " +
			    std::to_string(used[a]) + ": " + seen[a] +
			    (used[a] > 3 ? "; ..." : ""));
	}
	return e;
}
