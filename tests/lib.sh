# SPDX-License-Identifier: MIT
# Sourced by the scripts of the test tree and by run-tests: the helpers
# each of them would otherwise write again.
#
#   . "$(dirname "$0")/../lib.sh"      (adjust the path to the script's place)

# die MESSAGE: says what went wrong, as the script, and fails.
die() {
	echo "${0##*/}: $*" >&2
	exit 1
}

# The verdicts of a script's checks, TAP version 13 as the C++ checkers
# print it (tests/tap.h): "ok N NAME" or "not ok N NAME: REASON", numbered
# in order, each check named for what it judges, and the plan at the end,
# since a script finds its checks as it goes.  A failed check is noted and
# the script goes on, so that one run shows every failure; checks_done
# ends the checks and fails if any did.  What keeps a script from checking
# at all (a missing tool, a bad argument) dies instead.
#
# ok NAME: a check that held.
# not_ok NAME REASON: one that did not; the lines of REASON after its first
# go ahead of the verdict as "# " lines.
# check NAME REASON COMMAND...: ok NAME when COMMAND succeeds, not_ok NAME
# REASON when it fails.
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
	if [[ $2 == *$'\n'* ]]; then
		sed 's/^/# /' <<<"${2#*$'\n'}"
	fi
	echo "not ok $checks $1: ${2%%$'\n'*}"
}
check() {
	local name=$1 reason=$2
	shift 2
	if "$@"; then ok "$name"; else not_ok "$name" "$reason"; fi
}
checks_done() {
	[ "$checks" -gt 0 ] || die "no check ran"
	echo "1..$checks"
	[ "$failures" -eq 0 ] || die "$failures of $checks checks failed"
}

# elf_needed FILE: the shared libraries FILE needs (its NEEDED entries), one
# a line, in the order the loader takes them; nothing for a static file.
elf_needed() {
	local dynamic
	dynamic=$(readelf -d "$1" 2>&1) || { echo "readelf: $dynamic" >&2; return 1; }
	sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic"
}

# as_root COMMAND...: runs COMMAND as root, through sudo unless already root.
as_root() {
	if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt_get ARGS...: apt-get as root, non-interactive, waiting for another
# apt (a second helper, an unattended upgrade) instead of failing on its lock.
apt_get() {
	as_root env DEBIAN_FRONTEND=noninteractive \
	    apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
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

# buildable DIR: fails unless CMake can set up a build tree at DIR.  CMake
# (3.25) writes that path unescaped into scripts of its own, which a double
# quote in it leaves unparsable.
buildable() {
	[[ $1 != *'"'* ]] ||
	    die "CMake cannot build in a directory whose path holds a double quote: $1"
}

# need_arch ARCH: fails unless dpkg knows the foreign architecture ARCH,
# whose packages the test fetches.  Adding it changes the system, so that is
# left to run-tests.
need_arch() {
	local known
	known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ')"
	[[ $known == *" $1 "* ]] ||
	    die "dpkg has no $1 architecture: dpkg --add-architecture $1 && apt-get update"
}

# preloaded LIBRARY [NAME=VALUE]... COMMAND [ARG]...: runs COMMAND as env
# would, with the shared LIBRARY preloaded.  The dynamic loader splits
# LD_PRELOAD at spaces and colons, which a checkout's path may hold, so it
# names only the file; the directory goes ahead of LD_LIBRARY_PATH, which
# the loader splits only at colons, and never replaces it: a program may
# need its own libraries from there.  The C++ tests do the same with
# tests/vcard/preload.h.
preloaded() {
	local dir
	dir=$(cd "$(dirname "$1")" && pwd) || die "cannot preload $1"
	env LD_PRELOAD="${1##*/}" \
	    LD_LIBRARY_PATH="$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "${@:2}"
}

# played_back FILE PLAYED: PLAYED is what a card played of FILE, played by
# rawplay: FILE's whole frames (of 8 bytes, stereo S32_LE), then nothing
# but the silence that completes their last period.
played_back() {
	local whole
	whole=$(($(stat -c %s "$1") / 8 * 8))
	cmp -s -n "$whole" "$1" "$2" &&
	    [ "$(stat -c %s "$2")" -ge "$whole" ] &&
	    [ "$(tail -c +$((whole + 1)) "$2" | tr -d '\0' | wc -c)" = 0 ]
}

# odd_copy FILE DIR: copies FILE into a new directory under DIR whose name
# holds what a checkout's path may, a space, both quotes and a letter
# beyond ASCII, and prints the copy's path; the case driver's scratch
# directories are named alike.
odd_copy() {
	local odd="$2/card ä'\"q"
	mkdir -p "$odd" && cp "$1" "$odd/" || die "cannot copy $1 to $odd"
	echo "$odd/${1##*/}"
}

# cross_rows: the rows of the cross targets' table, cmake/cross-targets.txt,
# with the spaces around its fields taken away.
cross_rows() {
	local table
	table=$(dirname "${BASH_SOURCE[0]}")/../cmake/cross-targets.txt
	[ -f "$table" ] || die "no table of cross targets at $table"
	sed -e '/^#/d' -e '/^[[:space:]]*$/d' -e 's/[[:space:]]*|[[:space:]]*/|/g' \
	    -e 's/[[:space:]]*$//' "$table"
}

# cross_targets [STAGE]: the names of the cross targets, of one run-tests
# stage or of all, one a line.
cross_targets() {
	local name stage rest
	while IFS='|' read -r name stage rest; do
		[ -z "${1:-}" ] || [ "$stage" = "$1" ] && echo "$name"
	done < <(cross_rows)
}

# cross_target NAME: sets triplet, debian, qemu, class, machine, order,
# flags and loader to the facts of the cross target NAME (see the table).
cross_target() {
	local name stage
	while IFS='|' read -r name stage triplet debian qemu class machine order \
	    flags loader; do
		[ "$name" != "$1" ] || return 0
	done < <(cross_rows)
	die "no cross target '$1' in cmake/cross-targets.txt ($(cross_targets | paste -sd ' '))"
}

# tracked_copy TOP DIR: the files git tracks in the checkout TOP, as they
# are in its working tree, copied into the directory DIR.
tracked_copy() {
	git -C "$1" ls-files -z | tar -C "$1" --null -T - -cf - | tar -x -C "$2"
}
