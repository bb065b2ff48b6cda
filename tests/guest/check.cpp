// SPDX-License-Identifier: MIT
/*
 * check: the expectations of the guest cases, on snd-aloop and on the
 * virtio card (see guest-tests, which only starts the processes and leaves
 * what they did in a directory).
 *
 *   check gen COUNT FILE [FIRST]
 *       COUNT stereo S32_LE frames, each one distinct and none silent,
 *       from signal frame FIRST on (default 0)
 *   check kinds
 *       prints the kinds it judges, one a line (the guest cases' table
 *       names its cases' kinds among them)
 *   check suspended DIR
 *       exits 0 if the trace in DIR shows that a system suspend met the
 *       program, 1 if not (the case is made again)
 *   check suspended-before-silence DIR
 *       the same for a suspend that met rawplay's write of the silence
 *       after its last frames, held back at its entry
 *   check N NAME KIND DIR [ARG...]
 *       judges case N, NAME, from DIR and prints its verdict as TAP
 *       (tap.h): "ok N NAME" or "not ok N NAME", then "# " lines, each
 *       reason of a failure and then the notes on what the case saw
 *
 * DIR holds what the case left: the program's exit status ("status"), its
 * "out" and "err", what strace saw ("trace": its open calls, or for a
 * capture the calls that failed, overruns among them; all its ioctls when
 * suspended), the point of a stalled or suspended run ("stopped": the
 * frame, empty if it never got there), "audio.raw", the far end's
 * "capture.raw", "harness", a line for each thing the case's setup could
 * not do (the far end failed), and for a case judged on the host the
 * "notes" it gathered in the guest, which follow its verdict.
 *
 * The kinds and their arguments: judges[] in kinds.cpp ("check kinds"
 * lists them).
 *
 * The frame walk and its allowances are walk.cpp, the kinds' judges
 * kinds.cpp, the trace probes trace.cpp, the signal gen.cpp.
 *
 * Exits 0 when it gave a verdict, whatever the verdict, and 2 with the
 * usage when it cannot (an unknown kind, an argument that is no number).
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "../tap.h"
#include "gen.h"
#include "kinds.h"
#include "trace.h"

static int usage(void)
{
	fputs("usage: check gen COUNT FILE [FIRST] | check kinds | "
	      "check suspended[-before-silence] DIR | "
	      "check N NAME KIND DIR [ARG...]\n",
	    stderr);
	return 2;
}

/* Signal frames are counted from 1 in the left sample, so none is silent
 * and each is distinct while first + count stays under UINT32_MAX. */
static int gen(const char *count_arg, const char *path, const char *first_arg)
{
	unsigned long long count, first;

	if (!decimal(count_arg, UINT32_MAX, count) ||
	    !decimal(first_arg, UINT32_MAX, first) ||
	    first + count >= UINT32_MAX)
		return usage();
	return write_signal(path, (uint32_t)first, (uint32_t)count) ? 0 : 1;
}

static bool trace_in(const char *dir, std::string &trace)
{
	return slurp(std::string(dir) + "/trace", trace);
}

int main(int argc, char **argv)
{
	std::string trace;
	unsigned long long number;
	reasons why;

	if ((argc == 4 || argc == 5) && strcmp(argv[1], "gen") == 0)
		return gen(argv[2], argv[3], argc == 5 ? argv[4] : "0");
	if (argc == 2 && strcmp(argv[1], "kinds") == 0) {
		print_kinds();
		return 0;
	}
	if (argc == 3 && strcmp(argv[1], "suspended") == 0)
		return trace_in(argv[2], trace) && met_suspend(trace) ? 0 : 1;
	if (argc == 3 && strcmp(argv[1], "suspended-before-silence") == 0)
		return trace_in(argv[2], trace) &&
			suspended_before_silence(trace) ?
		    0 :
		    1;
	if (argc < 5 || !decimal(argv[1], UINT32_MAX, number) || number == 0)
		return usage();
	harness(argv[4], why);
	if (!judge(argv[3], argv[4], argc - 5, argv + 5, why)) {
		fprintf(stderr, "check: unknown kind %s or its arguments\n",
		    argv[3]);
		return usage();
	}
	gathered(argv[4], why);
	/* The verdict first, then its reasons and notes: a reader of the TAP
	 * files every "# " line under the case before it. */
	if (why.empty())
		tap_ok(number, argv[2]);
	else
		tap_not_ok(number, argv[2], "%s", why[0].c_str());
	for (size_t i = 1; i < why.size(); i++)
		tap_note("%s", why[i].c_str());
	for (const std::string &n : why.notes)
		tap_note("%s", n.c_str());
	return 0;
}
