// SPDX-License-Identifier: MIT
/*
 * The one result format of the project's own checks: TAP version 13, as
 * the kernel's selftests print it: the version line, one line a check,
 * "ok N NAME" or "not ok N NAME" (a check keeps its name whatever its
 * verdict), then that check's diagnostics as "# " lines, a failure's
 * reasons first, and the plan, first where the checks are known ahead
 * (tap_plan), else last (the shell scripts, through tests/lib/tap.sh, and the
 * guests' cases, whose checker gives one verdict a call).  A check whose
 * tool is missing fails; there is no skip.
 */
#ifndef RAWTOOLS_TAP_H
#define RAWTOOLS_TAP_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static inline void tap_plan(unsigned long checks)
{
	printf("TAP version 13\n1..%lu\n", checks);
}

static inline void tap_ok(unsigned long number, const char *name)
{
	printf("ok %lu %s\n", number, name);
}

/* The text as "# " lines, one for each line it holds. */
static inline void tap_vnote(const char *fmt, va_list ap)
{
	va_list again;
	char *text, *line, *end;
	int size;

	va_copy(again, ap);
	size = vsnprintf(NULL, 0, fmt, again);
	va_end(again);
	text = size < 0 ? NULL : (char *)malloc((size_t)size + 1);
	if (text == NULL) {
		printf("# (a diagnostic that could not be formatted)\n");
		return;
	}
	vsnprintf(text, (size_t)size + 1, fmt, ap);
	for (line = text;; line = end + 1) {
		end = strchr(line, '\n');
		if (end != NULL)
			*end = '\0';
		if (end != NULL || *line != '\0' || line == text)
			printf("# %s\n", line);
		if (end == NULL)
			break;
	}
	free(text);
}

__attribute__((format(printf, 1, 2))) static inline void tap_note(
    const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	tap_vnote(fmt, ap);
	va_end(ap);
}

/* A failed check: its line, then why as "# " lines. */
__attribute__((format(printf, 3, 4))) static inline void tap_not_ok(
    unsigned long number, const char *name, const char *fmt, ...)
{
	va_list ap;

	printf("not ok %lu %s\n", number, name);
	va_start(ap, fmt);
	tap_vnote(fmt, ap);
	va_end(ap);
}

#endif
