// SPDX-License-Identifier: MIT
/*
 * The one result format of the project's own checks: TAP version 13, as
 * the kernel's selftests print it: the version line, one line a check,
 * "ok N NAME" or "not ok N NAME: REASON", diagnostics as "# " lines, and
 * the plan, first where the checks are known ahead (tap_plan), else last
 * (the shell scripts, through tests/lib.sh, and the guests' cases, whose
 * checker gives one verdict a call).  A check
 * whose tool is missing fails; there is no skip.
 */
#ifndef RAWTOOLS_TAP_H
#define RAWTOOLS_TAP_H

#include <stdarg.h>
#include <stdio.h>

static inline void tap_plan(unsigned long checks)
{
	printf("TAP version 13\n1..%lu\n", checks);
}

static inline void tap_ok(unsigned long number, const char *name)
{
	printf("ok %lu %s\n", number, name);
}

__attribute__((format(printf, 3, 4))) static inline void tap_not_ok(
    unsigned long number, const char *name, const char *fmt, ...)
{
	va_list ap;

	printf("not ok %lu %s: ", number, name);
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	putchar('\n');
}

#endif
