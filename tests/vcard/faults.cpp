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

struct fault_name {
	const char *name;
	struct fault *fault;
	enum fault_number number;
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
	const struct fault_name names[] = {
#define FAULT(name, number, least, what) { #name, &faults.name, number, least },
#include "faults.def"
#undef FAULT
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
		if (eq != NULL && f.number == no_number)
			refuse("fault '%s' takes no number: '%.*s'", f.name, n,
			    w);
		if (eq == NULL && f.number == needs_number)
			refuse("fault '%s' needs =<n>", f.name);
		if (eq != NULL &&
		    (!read_number(eq + 1, (size_t)(n - len - 1), &v) ||
			v < f.least))
			refuse("fault '%s' needs a whole number from %llu: "
			       "'%.*s'",
			    f.name, f.least, n, w);
		f.fault->on = true;
		f.fault->n = v;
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
