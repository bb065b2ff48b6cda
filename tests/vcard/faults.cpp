// SPDX-License-Identifier: MIT
/*
 * VCARD_FAULT: a comma-separated list of faults, "name" or "name=<n>",
 * read once.
 */
#include "vcard.h"

#include <stdlib.h>
#include <string.h>

static struct faults faults;
static volatile int faults_ready;

/* One word of the list.  A fault that needs its number is ignored without
 * one, and so is a number given to one that takes none. */
static void read_fault(const char *w, size_t n)
{
	const struct {
		const char *name;
		bool *on;
		unsigned long long *value;
		bool needs_value;
	} names[] = {
		{ "enoent", &faults.enoent, NULL, false },
		{ "ebusy", &faults.ebusy, NULL, false },
		{ "hw_params", &faults.hw_params, NULL, false },
		{ "sw_params", &faults.sw_params, NULL, false },
		{ "eio", &faults.eio, NULL, false },
		{ "xrun", &faults.xrun, NULL, false },
		{ "xrun_always", &faults.xrun_always, NULL, false },
		{ "drain", &faults.drain, NULL, false },
		{ "calloc", &faults.calloc, NULL, false },
		{ "malloc", &faults.malloc, &faults.malloc_size, true },
		{ "xrun_at", &faults.xrun_at, &faults.xrun_at_frames, true },
		{ "xrun_every", &faults.xrun_every, &faults.xrun_every_frames,
		    true },
		{ "chunk", &faults.chunk, &faults.chunk_frames, true },
		{ "stall", &faults.stop_at, NULL, false },
		{ "stop_at", &faults.stop_at, &faults.stop_at_frames, true },
		{ "prepare", &faults.prepare, &faults.prepare_nth, false },
		{ "read_eio", &faults.read_eio, NULL, false },
		{ "read_short", &faults.read_short, &faults.read_short_bytes,
		    true },
	};
	const char *eq = static_cast<const char *>(memchr(w, '=', n));
	size_t len = eq ? (size_t)(eq - w) : n;

	for (const auto &f : names) {
		if (strlen(f.name) != len || memcmp(w, f.name, len) != 0)
			continue;
		if ((eq != NULL && f.value == NULL) ||
		    (eq == NULL && f.needs_value))
			continue;
		*f.on = true;
		if (eq != NULL)
			*f.value = strtoull(eq + 1, NULL, 10);
	}
}

const struct faults *faults_read(void)
{
	const char *s = getenv("VCARD_FAULT");

	if (faults_ready)
		return &faults;
	while (s != NULL && *s != '\0') {
		const char *end = strchr(s, ',');
		size_t n = end ? (size_t)(end - s) : strlen(s);

		read_fault(s, n);
		s = end ? end + 1 : NULL;
	}
	/* a count of 0 would overrun without end, or move nothing */
	if (faults.xrun_every && faults.xrun_every_frames == 0)
		faults.xrun_every = false;
	if (faults.chunk && faults.chunk_frames == 0)
		faults.chunk = false;
	faults_ready = 1;
	return &faults;
}

const struct faults *faults_if_read(void)
{
	return faults_ready ? &faults : NULL;
}
