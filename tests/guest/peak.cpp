// SPDX-License-Identifier: MIT
/*
 * peak: runs a program and writes its peak resident set size in KiB, the
 * kernel's high-water mark (VmHWM) at its exit as wait4 reports it, to a
 * file; exits with the program's status, or 1 if a signal ended it.
 *
 *   peak FILE PROGRAM [ARG...]
 *
 * The kernel's figure for a child also counts what the child held before
 * its exec, a copy of the launcher: this one is linked static and does
 * nothing before the fork, so its share stays below the programs' own.
 * /usr/bin/time's, dynamic, is larger than a whole musl program.  Reading
 * VmHWM from /proc while the program runs is no better: the kernel adds
 * up a task's pages there only every few dozen faults.
 */
#include <sys/resource.h>
#include <sys/wait.h>

#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	struct rusage usage;
	FILE *out;
	pid_t pid;
	int status;
	bool written;

	if (argc < 3) {
		fprintf(stderr, "usage: peak FILE PROGRAM [ARG...]\n");
		return 2;
	}
	pid = fork();
	if (pid < 0) {
		perror("peak: fork");
		return 1;
	}
	if (pid == 0) {
		execvp(argv[2], argv + 2);
		perror(argv[2]);
		_exit(127);
	}
	if (wait4(pid, &status, 0, &usage) < 0) {
		perror("peak: wait4");
		return 1;
	}
	out = fopen(argv[1], "w");
	if (out == NULL) {
		perror(argv[1]);
		return 1;
	}
	written = fprintf(out, "%ld\n", usage.ru_maxrss) >= 0;
	if (fclose(out) != 0 || !written) {
		perror(argv[1]);
		return 1;
	}
	if (!WIFEXITED(status))
		return 1;
	return WEXITSTATUS(status);
}
