// SPDX-License-Identifier: MIT
/*
 * The PCM calls given no handle, as a caller that did not check
 * pcm_open's result makes them: an error code or an empty answer, and
 * nothing written anywhere.  No device is reached, so no card is needed.
 * Each check runs in a process of its own, so that a crash names its
 * check and the others still run.
 *
 * TAP (tap.h): a line per check, "ok <n> <name>" or "not ok <n> <name>"
 * with its reason on a "# " line after it.
 */
#include <tinyalsa/pcm.h>

#include "../tap.h"

#include <sys/wait.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum {
	frames = 16,
	samples = 2 * frames
};

/* A buffer the calls must leave as it was. */
static bool untouched(const int *buf)
{
	for (int i = 0; i < samples; i++)
		if (buf[i] != i)
			return false;
	return true;
}

static void fill(int *buf)
{
	for (int i = 0; i < samples; i++)
		buf[i] = i;
}

/* A transfer's result: an error, and its buffer as it was. */
static const char *refused(int result, const int *buf)
{
	if (result >= 0)
		return "no error";
	return untouched(buf) ? NULL : "the buffer was written";
}

static const char *readi(void)
{
	int buf[samples];

	fill(buf);
	return refused(pcm_readi(NULL, buf, frames), buf);
}

static const char *writei(void)
{
	int buf[samples];

	fill(buf);
	return refused(pcm_writei(NULL, buf, frames), buf);
}

static const char *drain(void)
{
	return pcm_drain(NULL) < 0 ? NULL : "pcm_drain gave no error";
}

static const char *get_error(void)
{
	const char *e = pcm_get_error(NULL);

	return e != NULL && *e != '\0' ? NULL : "pcm_get_error gave no text";
}

/* The answers that are no error: not ready, no size, no rate, no
 * configuration. */
static const char *getters(void)
{
	if (pcm_is_ready(NULL) != 0)
		return "pcm_is_ready said ready";
	if (pcm_frames_to_bytes(NULL, frames) != 0 ||
	    pcm_bytes_to_frames(NULL, 8 * frames) != 0)
		return "a size came from no handle";
	if (pcm_get_rate(NULL) != 0)
		return "a rate came from no handle";
	if (pcm_get_config(NULL) != NULL)
		return "a configuration came from no handle";
	return pcm_close(NULL) == 0 ? NULL : "pcm_close failed";
}

struct check {
	const char *name;
	const char *(*run)(void);
};

static const struct check checks[] = {
	{ "readi", readi },
	{ "writei", writei },
	{ "drain", drain },
	{ "get_error", get_error },
	{ "getters", getters },
};

/* Runs one check in a child; true when it passed, and its line says so. */
static bool run_check(const struct check &c, int number)
{
	char reason[256] = "";
	int pipefd[2], status = 0;
	ssize_t n;
	pid_t pid;

	fflush(stdout);
	if (pipe(pipefd) != 0) {
		tap_not_ok(number, c.name, "pipe failed");
		return false;
	}
	pid = fork();
	if (pid == 0) {
		const char *why = c.run();

		close(pipefd[0]);
		if (why == NULL)
			_exit(0);
		if (write(pipefd[1], why, strlen(why)) < 0) {
			/* the status still fails the check */
		}
		_exit(1);
	}
	close(pipefd[1]);
	n = pid > 0 ? read(pipefd[0], reason, sizeof(reason) - 1) : 0;
	reason[n > 0 ? n : 0] = '\0';
	close(pipefd[0]);
	if (pid < 0 || waitpid(pid, &status, 0) != pid) {
		tap_not_ok(number, c.name, "did not run");
		return false;
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
		tap_ok(number, c.name);
		return true;
	}
	if (WIFSIGNALED(status))
		snprintf(reason, sizeof(reason), "killed by signal %d",
		    WTERMSIG(status));
	else if (reason[0] == '\0')
		snprintf(reason, sizeof(reason), "exited with status %d",
		    WEXITSTATUS(status));
	tap_not_ok(number, c.name, "%s", reason);
	return false;
}

int main()
{
	int number = 0, failures = 0;

	tap_plan(sizeof(checks) / sizeof(checks[0]));
	for (const struct check &c : checks)
		if (!run_check(c, ++number))
			failures++;
	return failures == 0 ? 0 : 1;
}
