# SPDX-License-Identifier: MIT
# TAP, as the shell checks print it and read it back: ok, not_ok, check,
# note and checks_done, and the readers tap_split and tap_passed.
# shellcheck shell=bash
# shellcheck source=tests/lib/base.sh
. "$(dirname "${BASH_SOURCE[0]}")/base.sh"

# The verdicts of a script's checks, TAP version 13 as the C++ checkers
# print it (tests/tap.h): "ok N NAME" or "not ok N NAME", numbered in
# order, each check named for what it judges and keeping that name
# whatever its verdict, a failure's reasons on "# " lines after its line,
# and the plan at the end, since a script finds its checks as it goes.  A
# failed check is noted and the script goes on, so that one run shows
# every failure; checks_done ends the checks and fails if any did.  What
# keeps a script from checking at all (a missing tool, a bad argument)
# dies instead.
#
# ok NAME: a check that held.
# not_ok NAME REASON: one that did not, each line of REASON a "# " line
# after it.
# check NAME REASON COMMAND...: ok NAME when COMMAND succeeds, not_ok NAME
# REASON when it fails.
# note TEXT: each line of TEXT as a "# " line, a diagnostic of the check
# printed last.
# checks_done: the plan, and a failure if any check failed.
checks=0
failures=0
tap_version() {
	[ "$checks" -gt 0 ] || echo "TAP version 13"
}
ok() {
	tap_version
	checks=$((checks + 1))
	echo "ok $checks $1"
}
not_ok() {
	tap_version
	checks=$((checks + 1))
	failures=$((failures + 1))
	echo "not ok $checks $1"
	note "$2"
}
note() {
	local line
	while IFS= read -r line; do
		echo "# $line"
	done <<<"$1"
}
check() {
	local name=$1 reason=$2
	shift 2
	if "$@"; then ok "$name"; else not_ok "$name" "$reason"; fi
}
checks_done() {
	tap_plan
	[ "$failures" -eq 0 ] || die "$failures of $checks checks failed"
}

# tap_plan: the plan of the checks so far, whatever their verdicts, for a
# script whose verdicts another judges (in a guest, the host's entries);
# no check at all fails.
tap_plan() {
	[ "$checks" -gt 0 ] || die "no check ran"
	echo "1..$checks"
}

# checks_anew: the checks after it are numbered from 1 again, a TAP of
# their own: for a script that sums up those it made so far in a verdict
# of its own (the sweep in a guest, whose points are that verdict's notes).
checks_anew() {
	checks=0
	failures=0
}

# tap_replay: the checks of the TAP on stdin as this script's own, in
# order, numbered on from its own: each verdict and the "# " lines after
# it, a failure's reasons, up to the next check, version or plan.  Other
# lines are passed over.
tap_replay() {
	local line text name='' failed=0 notes=''
	while IFS= read -r line || [ -n "$line" ]; do
		case $line in
		'#' | '# '*)
			text=${line#'#'}
			[ -z "$name" ] || notes+=${text#' '}$'\n'
			continue
			;;
		'ok '[0-9]* | 'not ok '[0-9]* | 'TAP version '* | [0-9]*..[0-9]*) ;;
		*) continue ;;
		esac
		tap_replayed "$name" "$failed" "${notes%$'\n'}"
		name='' failed=0 notes=''
		[[ $line =~ ^(not )?ok\ [0-9]+\ (.+)$ ]] || continue
		name=${BASH_REMATCH[2]}
		[ -z "${BASH_REMATCH[1]}" ] || failed=1
	done
	tap_replayed "$name" "$failed" "${notes%$'\n'}"
}

# tap_replayed NAME FAILED NOTES: one check that tap_replay read, if it
# read one (NAME), failed when FAILED is 1, with the lines NOTES after it.
tap_replayed() {
	[ -n "$1" ] || return 0
	if [ "$2" = 1 ]; then
		not_ok "$1" "$3"
		return 0
	fi
	ok "$1"
	[ -z "$3" ] || note "$3"
}

# tap_split DIR: reads TAP on stdin and leaves each verdict in DIR/NAME:
# its "ok N NAME" or "not ok N NAME" line, NAME all that follows the
# number, and the "# " lines after it, up to the next check, version or
# plan.  Other lines are no part of TAP and are passed over.
tap_split() {
	local line name='' verdict=''
	mkdir -p "$1" || return 1
	while IFS= read -r line; do
		case $line in
		'#' | '# '*) [ -z "$name" ] || verdict+=$line$'\n' ;;
		'ok '[0-9]* | 'not ok '[0-9]* | 'TAP version '* | [0-9]*..[0-9]*)
			[ -z "$name" ] || printf '%s' "$verdict" >"$1/$name" || return 1
			name='' verdict=''
			[[ $line =~ ^(not )?ok\ [0-9]+\ (.+)$ ]] || continue
			name=${BASH_REMATCH[2]}
			[[ $name != */* && $name != . && $name != .. ]] ||
			    { echo "tap_split: no file can be named for check '$name'" >&2; return 1; }
			verdict=$line$'\n'
			;;
		esac
	done
	[ -z "$name" ] || printf '%s' "$verdict" >"$1/$name"
}

# tap_passed: the TAP verdict of one check on stdin, shown, is a pass: its
# one check line is "ok N NAME", with no SKIP or TODO directive.
tap_passed() {
	local out verdicts
	out=$(cat)
	[ -n "$out" ] || return 1
	printf '%s\n' "$out"
	verdicts=$(grep -E '^(not )?ok [0-9]+' <<<"$out") || return 1
	[ "$(wc -l <<<"$verdicts")" = 1 ] && [[ $verdicts == "ok "* ]] &&
	    ! grep -qiE ' # (skip|todo)' <<<"$verdicts"
}
