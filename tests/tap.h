// SPDX-License-Identifier: MIT
/*
 * The one result format of the project's own checks: TAP version 13, as
 * the kernel's selftests print it.  The plan comes first, then one line a
 * check, "ok N NAME" or "not ok N NAME: REASON", and diagnostics as "# "
 * lines.  The shell scripts print the same through tests/lib.sh.  A check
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
