# SPDX-License-Identifier: MIT
# What every script of the test tree and run-tests stands on: die, a
# failure that names its command, lines and need_tools.  Each other file
# of tests/lib sources it; a script sources the files whose helpers it
# calls, by a path from its own directory:
#
#   . "$(dirname "$0")/../lib/tap.sh"      (adjust the path to the script's place)
# shellcheck shell=bash

# die MESSAGE: says what went wrong, as the script, and fails.
die() {
	echo "${0##*/}: $*" >&2
	exit 1
}

# Under errexit, a command that fails inside $(...) fails the
# substitution too, as it would fail the script outside it, and a failure
# that stops a script names the command, in functions and substitutions
# too: errexit alone ends a script without a word.
shopt -s inherit_errexit
set -E
failed() {
	local status=$?
	[[ $- == *e* ]] || return 0
	echo "${0##*/}: failed with status $status: $BASH_COMMAND" >&2
}
trap failed ERR

# lines ARRAY COMMAND...: ARRAY gets what COMMAND prints, a line an
# element; under errexit, a failure of COMMAND stops the script there.  A
# process substitution (mapfile < <(COMMAND)) would lose that failure
# without a word, and the lines after it, so the scripts never use one.
# Not for a condition (if, ||): bash runs COMMAND without errexit there.
# shellcheck disable=SC2034  # lines_into names the caller's array
lines() {
	local -n lines_into=$1
	local lines_out
	lines_out=$("${@:2}")
	lines_into=()
	[ -z "$lines_out" ] || mapfile -t lines_into <<<"$lines_out"
}

# need_tools TOOL...: fails unless every TOOL is on PATH.  A test that
# cannot run its tool fails; it never passes or skips.
need_tools() {
	local tool missing=()
	for tool; do
		command -v "$tool" >/dev/null || missing+=("$tool")
	done
	[ ${#missing[@]} = 0 ] || die "not installed: ${missing[*]}"
}
