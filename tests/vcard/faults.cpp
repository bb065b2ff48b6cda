// SPDX-License-Identifier: MIT
/*
 * VCARD_FAULT: a comma-separated list of faults, "name" or "name=<n>",
 * read once.  A word the card does not understand stops the process with
 * EX_CONFIG before the program runs: a fault that is silently dropped
 * would let a test pass on the fault-free path.
 */
#include "vcard.h"

#include "fault_words.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sysexits.h>
#include <unistd.h>

static struct faults faults;
static volatile int faults_ready;

enum number {
	none, /* takes no =<n> */
	optional,
	required,
};

struct fault_name {
	const char *name;
	bool *on;
	unsigned long long *value;
	enum number number;
	unsigned long long least; /* the smallest <n> that makes sense */
};

__attribute__((noreturn, format(printf, 1, 2))) static void refuse(
    const char *fmt, ...)
{
	char line[512] = "vcard: ";
	size_t n = strlen(line);
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(line + n, sizeof(line) - n - 1, fmt, ap);
	va_end(ap);
	n = strlen(line);
	line[n++] = '\n';
	if (write(2, line, n) != (ssize_t)n) {
		/* the exit status says it all the same */
	}
	_exit(EX_CONFIG);
}

/* "<digits>" and nothing else, no larger than the type holds. */
static bool read_number(const char *s, size_t n, unsigned long long *v)
{
	char digits[24];
	char *end;

	if (n == 0 || n >= sizeof(digits) || strspn(s, "0123456789") < n)
		return false;
	memcpy(digits, s, n);
	digits[n] = '\0';
	errno = 0;
	*v = strtoull(digits, &end, 10);
	return errno == 0 && *end == '\0';
}

/* One word of the list. */
static void read_fault(const struct fault_word &word, const char *list)
{
	/* a count of 0 would overrun or suspend without end, move nothing
	 * or refuse no RESUME, and PREPAREs and fsyncs are counted from 1 */
	const struct fault_name names[] = {
		{ "enoent", &faults.enoent, NULL, none, 0 },
		{ "ebusy", &faults.ebusy, NULL, none, 0 },
		{ "hw_params", &faults.hw_params, NULL, none, 0 },
		{ "sw_params", &faults.sw_params, NULL, none, 0 },
		{ "eio", &faults.eio, NULL, none, 0 },
		{ "xrun", &faults.xrun, NULL, none, 0 },
		{ "xrun_always", &faults.xrun_always, NULL, none, 0 },
		{ "drain", &faults.drain, NULL, none, 0 },
		{ "calloc", &faults.calloc, NULL, none, 0 },
		{ "malloc", &faults.malloc, &faults.malloc_size, required, 0 },
		{ "xrun_at", &faults.xruns.at, &faults.xruns.at_frames,
		    required, 0 },
		{ "xrun_every", &faults.xruns.every, &faults.xruns.every_frames,
		    required, 1 },
		{ "suspend_at", &faults.suspends.at, &faults.suspends.at_frames,
		    required, 0 },
		{ "suspend_every", &faults.suspends.every,
		    &faults.suspends.every_frames, required, 1 },
		{ "suspend_always", &faults.suspend_always, NULL, none, 0 },
		{ "resume_eagain", &faults.resume_eagain,
		    &faults.resume_eagain_count, required, 1 },
		{ "resume_enosys", &faults.resume_enosys, NULL, none, 0 },
		{ "drain_suspend", &faults.drain_suspend,
		    &faults.drain_suspend_frames, required, 0 },
		{ "drain_estrpipe", &faults.drain_estrpipe,
		    &faults.drain_estrpipe_frames, required, 0 },
		{ "drain_suspend_quiet", &faults.drain_suspend_quiet,
		    &faults.drain_suspend_quiet_frames, required, 0 },
		{ "drain_xrun", &faults.drain_xrun, &faults.drain_xrun_frames,
		    required, 0 },
		{ "status", &faults.status, NULL, none, 0 },
		{ "whole_periods", &faults.whole_periods, NULL, none, 0 },
		{ "start", &faults.start, NULL, none, 0 },
		{ "unplug", &faults.unplug, &faults.unplug_frames, required,
		    0 },
		{ "chunk", &faults.chunk, &faults.chunk_frames, required, 1 },
		{ "stall", &faults.stall, NULL, none, 0 },
		{ "stop_at", &faults.stop_at, &faults.stop_at_frames, required,
		    0 },
		{ "prepare", &faults.prepare, &faults.prepare_nth, optional,
		    1 },
		{ "read_eio", &faults.read_eio, NULL, none, 0 },
		{ "read_short", &faults.read_short, &faults.read_short_bytes,
		    required, 0 },
		{ "fsync", &faults.fsync, &faults.fsync_nth, optional, 1 },
	};
	const char *w = word.text;
	int n = (int)word.len, len = (int)word.name_len;
	const char *eq = len < n ? w + len : NULL;

	if (n == 0)
		refuse("empty fault in '%s'", list);
	for (const struct fault_name &f : names) {
		unsigned long long v = 0;

		if (strlen(f.name) != (size_t)len ||
		    memcmp(w, f.name, len) != 0)
			continue;
		if (eq != NULL && f.number == none)
			refuse("fault '%s' takes no number: '%.*s'", f.name, n,
			    w);
		if (eq == NULL && f.number == required)
			refuse("fault '%s' needs =<n>", f.name);
		if (eq != NULL &&
		    (!read_number(eq + 1, (size_t)(n - len - 1), &v) ||
			v < f.least))
			refuse("fault '%s' needs a whole number from %llu: "
			       "'%.*s'",
			    f.name, f.least, n, w);
		*f.on = true;
		if (f.value != NULL)
			*f.value = v;
		return;
	}
	refuse("unknown fault '%.*s'", len, w);
}

const struct faults *faults_read(void)
{
	const char *list = getenv("VCARD_FAULT");
	const char *s = fault_words(list);
	struct fault_word w;

	if (faults_ready)
		return &faults;
	while (next_fault_word(&s, &w))
		read_fault(w, list);
	faults_ready = 1;
	return &faults;
}

const struct faults *faults_if_read(void)
{
	return faults_ready ? &faults : NULL;
}
