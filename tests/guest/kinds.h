// SPDX-License-Identifier: MIT
/*
 * The judges of the guest cases, one a kind (see check.cpp for the kinds
 * and their arguments), on what a case left in its directory.
 */
#ifndef RAWTOOLS_GUEST_KINDS_H
#define RAWTOOLS_GUEST_KINDS_H

#include <string>
#include <vector>

/* What the judgement of a case found: what went wrong, in words, and
 * notes on what it saw, which follow its verdict as "# " lines. */
struct reasons : std::vector<std::string> {
	std::vector<std::string> notes;
};

/* Every line of DIR's harness file is a failure of the case's setup. */
void harness(const std::string &dir, reasons &why);
/* The notes the case gathered where it ran, in DIR's notes file ("# "
 * lines), for a case judged elsewhere (a virtio playback). */
void gathered(const std::string &dir, reasons &why);
/* Prints the name of every kind that judge knows, one a line. */
void print_kinds(void);
/* Judges one case; false if the kind or its arguments are unknown. */
bool judge(const char *kind, const std::string &dir, int argc,
    const char *const *argv, reasons &why);

#endif
