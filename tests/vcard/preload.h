// SPDX-License-Identifier: MIT
/*
 * The environment that preloads a shared library, such as the virtual card,
 * into a program.  The dynamic loader splits LD_PRELOAD at spaces and
 * colons, which a checkout's path may hold, so LD_PRELOAD names only the
 * library's file; its directory goes ahead of LD_LIBRARY_PATH, which the
 * loader splits only at colons, and never replaces it: a program may need
 * its own libraries from there.  No C++ runtime: vcard_test needs only the
 * C library.  The shell scripts do the same with preloaded
 * (tests/lib/oracles.sh).
 */
#ifndef RAWTOOLS_PRELOAD_H
#define RAWTOOLS_PRELOAD_H

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Room for one of the variables: a path and the search path it goes ahead
 * of. */
constexpr size_t preload_var_size = (size_t)4 * PATH_MAX;

/*
 * Fills preload with "LD_PRELOAD=<file name>" and search with
 * "LD_LIBRARY_PATH=<directory>[:<its value now>]" for library, the
 * directory made absolute, so that the program may run anywhere.  False
 * when the working directory cannot be had or a variable does not fit.
 */
inline bool preload_env(const char *library, char *preload, size_t preload_size,
    char *search, size_t search_size)
{
	const char *slash = strrchr(library, '/');
	const char *now = getenv("LD_LIBRARY_PATH");
	char cwd[PATH_MAX] = "";
	int dir_len = 0;

	if (library[0] != '/' && getcwd(cwd, sizeof(cwd)) == NULL)
		return false;
	/* A library in / keeps its slash; one without a directory is in the
	 * working directory. */
	if (slash != NULL)
		dir_len = slash == library ? 1 : (int)(slash - library);
	int n = snprintf(preload, preload_size, "LD_PRELOAD=%s",
	    slash != NULL ? slash + 1 : library);
	if (n < 0 || (size_t)n >= preload_size)
		return false;
	bool keep = now != NULL && *now != '\0';
	n = snprintf(search, search_size, "LD_LIBRARY_PATH=%s%s%.*s%s%s", cwd,
	    cwd[0] != '\0' && dir_len > 0 ? "/" : "", dir_len, library,
	    keep ? ":" : "", keep ? now : "");
	return n >= 0 && (size_t)n < search_size;
}

#endif
