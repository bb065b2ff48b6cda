// SPDX-License-Identifier: MIT
/*
 * What a guest case left in its directory, as text: its files, the numbers
 * in them, and what its strace output shows of the stream (the probes that
 * guest-tests asks whether a run hit its point).
 */
#ifndef RAWTOOLS_GUEST_TRACE_H
#define RAWTOOLS_GUEST_TRACE_H

#include <stddef.h>

#include <string>
#include <vector>

/* A file that cannot be read whole counts as missing. */
bool slurp(const std::string &path, std::string &text);
/* The lines of a text, the last one also without its newline. */
std::vector<std::string> lines_of(const std::string &text);
/* A decimal number of at most `most`, alone but for a trailing newline. */
bool decimal(const std::string &text, unsigned long long most,
    unsigned long long &n);

/* How many times the text holds needle. */
size_t times_in(const std::string &text, const char *needle);
/* The line from `from` on that holds both the call and the result; the
 * number of lines if none does. */
size_t line_with(const std::vector<std::string> &lines, size_t from,
    const char *call, const char *result);
bool traced_with(const std::string &trace, const char *call,
    const char *result);
/* The system suspend met the program: a transfer answered ESTRPIPE, or its
 * drain, restarted after the freeze, found the stream SUSPENDED (EBADFD). */
bool met_suspend(const std::string &trace);
/* The stream calls from the first one a suspend failed, "CALL RESULT". */
std::string calls_since_suspend(const std::string &trace);
/* The suspend met rawplay's write of the silence after its last frames,
 * held back at its entry. */
bool suspended_before_silence(const std::string &trace);
/* The successful prepares of a trace. */
size_t prepares_in(const std::string &trace);

#endif
