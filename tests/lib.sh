# SPDX-License-Identifier: MIT
# Sourced by the scripts of the test tree and by run-tests: the helpers
# each of them would otherwise write again.
#
#   . "$(dirname "$0")/../lib.sh"      (adjust the path to the script's place)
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

# The stream the programs open, as the tests know it (stream.facts, which
# a guest gets beside this file): stream_channels, stream_rate,
# stream_sample_bytes, stream_period_size and stream_periods, and what
# follows from them.
# shellcheck source=stream.facts
. "$(dirname "${BASH_SOURCE[0]}")/stream.facts" ||
    die "no stream facts beside ${BASH_SOURCE[0]}"
# shellcheck disable=SC2034  # for the scripts that source this file
{
	stream_frame_bytes=$((stream_channels * stream_sample_bytes))
	stream_second_bytes=$((stream_rate * stream_frame_bytes))
	stream_format=S$((stream_sample_bytes * 8))_LE
}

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
	[ "$checks" -gt 0 ] || die "no check ran"
	echo "1..$checks"
	[ "$failures" -eq 0 ] || die "$failures of $checks checks failed"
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

# elf_needed FILE: the shared libraries FILE needs (its NEEDED entries), one
# a line, in the order the loader takes them; nothing for a static file.
elf_needed() {
	local dynamic
	dynamic=$(readelf -d "$1" 2>&1) || { echo "readelf: $dynamic" >&2; return 1; }
	sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic"
}

# misaligned_segments FILE PAGES: the LOAD segments of the ELF file FILE
# that a kernel with pages of the sizes PAGES (bytes, smallest first, as
# cmake/cross-targets.txt gives them) cannot map from the file: aligned to
# less than the smallest page, or at an address and file offset that differ
# modulo the largest; one a line, and "no LOAD segment" for a file without
# any.  Nothing when every one fits.
misaligned_segments() {
	local headers type offset vaddr rest align loads=0 small=${2%% *} large=${2##* }
	headers=$(readelf -lW "$1" 2>&1) || { echo "readelf: $headers" >&2; return 1; }
	while read -r type offset vaddr rest; do
		[ "$type" = LOAD ] || continue
		loads=$((loads + 1))
		align=${rest##* }
		if ((align < small || (vaddr - offset) % large != 0)); then
			echo "LOAD at offset $offset, address $vaddr, aligned to $align"
		fi
	done <<<"$headers"
	[ "$loads" -gt 0 ] || echo "no LOAD segment"
}

# check_pages NAME FILE PAGES: a check NAME that every LOAD segment of FILE
# is laid out for pages of the sizes PAGES (misaligned_segments).
check_pages() {
	local misfits
	misfits=$(misaligned_segments "$2" "$3")
	check "$1" "cannot be loaded on pages of ${3// / or } bytes:"$'\n'"$misfits" [ -z "$misfits" ]
}

# arch_pages ARCH: the page sizes that the programs of Debian's
# architecture ARCH must load on, the pages of the cross target for it
# (cmake/cross-targets.txt), or - when it has none or no target is for it.
arch_pages() {
	local target targets
	lines targets cross_targets
	for target in "${targets[@]}"; do
		cross_target "$target"
		[ "$debian" != "$1" ] || { echo "$pages"; return 0; }
	done
	echo -
}

# as_root COMMAND...: runs COMMAND as root, through sudo unless already root.
as_root() {
	if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# missing_packages PACKAGE...: those that dpkg does not have installed,
# one a line; a package of the backports suite is asked for as
# PACKAGE/SUITE.  A package whose triggers are still to run (another dpkg
# at work) is there.
missing_packages() {
	local package status version
	for package; do
		# dpkg-query fails for a package dpkg has never heard of.
		status=$(dpkg-query -W -f='${db:Status-Status} ${Version}\n' "${package%/*}" 2>/dev/null) ||
		    status=unknown
		version=${status#* }
		if [[ ${status%% *} != @(installed|triggers-awaited|triggers-pending) ]]; then
			echo "$package"
		# One asked for from the backports suite must be that suite's,
		# whose versions say ~bpo, not the release's.
		elif [[ $package == */*-backports && $version != *~bpo* ]]; then
			echo "$package"
		fi
	done | sort -u
}

# installed_packages: the packages dpkg has installed, "NAME:ARCH
# VERSION" one a line.
installed_packages() {
	dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture} ${Version}\n' |
	    awk '$1 == "installed" { print $2, $3 }' | sort
}

# package_losses BEFORE AFTER: the packages of the list BEFORE (as
# installed_packages prints it) that the list AFTER lacks, "NAME VERSION
# (gone)", or has at an older version, "NAME OLD -> NEW", one a line.
package_losses() {
	local name version now
	local -A after=()
	while read -r name version; do
		after[$name]=$version
	done <"$2"
	while read -r name version; do
		now=${after[$name]:-}
		if [ -z "$now" ]; then
			echo "$name $version (gone)"
		elif dpkg --compare-versions "$now" lt "$version"; then
			echo "$name $version -> $now"
		fi
	done <"$1"
}

# fresh_tree DIR SOURCE: removes a CMake build tree at DIR that was made
# for another path or another checkout than SOURCE (a copied or moved
# clone), which CMake would refuse, so that it is made again.
fresh_tree() {
	local cache=$1/CMakeCache.txt made source
	[ -f "$cache" ] || return 0
	made=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
	source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
	if [ "$(realpath -m -- "$made")" = "$(realpath -- "$1")" ] &&
	    [ "$(realpath -m -- "$source")" = "$(realpath -- "$2")" ]; then
		return 0
	fi
	echo "=== $1 was made for another checkout ($source): making it again"
	rm -rf -- "$1" || die "remove $1: it was made for another checkout"
}

# apt_get ARGS...: apt-get as root, non-interactive, waiting for another
# apt (a second helper, an unattended upgrade) instead of failing on its lock.
apt_get() {
	as_root env DEBIAN_FRONTEND=noninteractive \
	    apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}

# release: this machine's release codename (bookworm on Debian 12), whose
# backports suite is "$(release)-backports".
release() {
	local codename
	codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
	[ -n "$codename" ] || die "no release codename in /etc/os-release"
	echo "$codename"
}

# release_facts: sets emulator_suite from this machine's release's row of
# cmake/releases.txt, the suite as apt names it (bookworm-backports,
# trixie), and release_from to the whole row, each field under its
# column's name (release_from[riscv64]).  A release that the table lacks
# stops the script.
# shellcheck disable=SC2034  # the facts are for release_facts' caller
release_facts() {
	local codename row rows columns fields i known=()
	codename=$(release)
	lines columns table_columns releases.txt
	lines rows target_rows releases.txt
	for row in "${rows[@]}"; do
		IFS='|' read -r -a fields <<<"$row"
		known+=("${fields[0]}")
		[ "${fields[0]}" = "$codename" ] || continue
		declare -gA release_from=()
		for i in "${!columns[@]}"; do
			release_from[${columns[i]}]=${fields[i]}
		done
		emulator_suite=$(release_suite "${release_from[emulator]}")
		return 0
	done
	die "the tests know no Debian $codename (cmake/releases.txt has ${known[*]})"
}

# release_suite WHERE: the suite that WHERE, as cmake/releases.txt says it,
# names: release or backports, of this machine's release; or another
# release of the table, by its codename, whose archive apt does not know
# here (see launch --archive).
release_suite() {
	local names
	case $1 in
	release) release ;;
	backports) echo "$(release)-backports" ;;
	*)
		lines names target_names releases.txt
		[[ " ${names[*]} " == *" $1 "* ]] ||
		    die "no suite '$1' of a release (release, backports or one of ${names[*]})"
		echo "$1"
		;;
	esac
}

# release_has_arch ARCH: whether the archive of this machine's release has
# packages of Debian's architecture ARCH, as cmake/releases.txt says
# (release_facts first): all but one whose column names another release.
release_has_arch() {
	[ "${release_from[$1]:-release}" = release ]
}

# release_sources SUITE: the machine's own Debian sources of its release's
# suite, as apt reads them (deb822 paragraphs and one-line entries), in
# deb822 form with the suite changed to SUITE.
release_sources() {
	local release file
	local -a lists=(/dev/null) paragraphs=(/dev/null)
	release=$(release)
	for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
		[ ! -f "$file" ] || lists+=("$file")
	done
	for file in /etc/apt/sources.list.d/*.sources; do
		[ ! -f "$file" ] || paragraphs+=("$file")
	done
	# A deb822 paragraph of deb sources whose suites hold the release:
	# its URIs, components and key, with the suite SUITE.
	awk -v release="$release" -v suite_as="$1" '
		function flush() {
			if (deb && suite && uris != "")
				printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n\n", \
				    uris, suite_as, components, signed
			deb = suite = 0; uris = components = signed = ""
		}
		FNR == 1 { flush() }
		/^[[:space:]]*$/ { flush(); next }
		/^#/ { next }
		# A key given inline goes on over lines that start with a space.
		/^[[:space:]]/ { if (field == "Signed-By:") signed = signed "\n" $0; next }
		{ field = $1 }
		/^Types:/ { deb = $0 ~ /[[:space:]]deb([[:space:]]|$)/ }
		/^URIs:/ { uris = $0; sub(/^URIs:[[:space:]]*/, "", uris) }
		/^Suites:/ { for (i = 2; i <= NF; i++) if ($i == release) suite = 1 }
		/^Components:/ { components = $0; sub(/^Components:[[:space:]]*/, "", components) }
		/^Signed-By:/ { signed = $0 }
		END { flush() }' "${paragraphs[@]}"
	# A one-line entry: "deb [options] URI RELEASE COMPONENT...".
	awk -v release="$release" -v suite_as="$1" '
		$1 == "deb" {
			i = 2
			signed = ""
			if ($i ~ /^\[/) {
				for (; i <= NF; i++) {
					if ($i ~ /signed-by=/) {
						signed = $i
						sub(/.*signed-by=/, "", signed)
						sub(/\]$/, "", signed)
						signed = "Signed-By: " signed "\n"
					}
					if ($i ~ /\]$/)
						break
				}
				i++
			}
			if ($(i + 1) != release) next
			components = ""
			for (j = i + 2; j <= NF && $j !~ /^#/; j++) components = components " " $j
			printf "Types: deb\nURIs: %s\nSuites: %s\nComponents:%s\n%s\n", $i, suite_as, components, signed
		}' "${lists[@]}"
}

# release_uri: the first URI from which this machine's apt takes its
# release's own suite.
release_uri() {
	local sources
	sources=$(release_sources "$(release)")
	awk '$1 == "URIs:" && uri == "" { uri = $2 } END { print uri }' <<<"$sources"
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
	local vars
	lines vars preload_vars "$1"
	[ ${#vars[@]} = 2 ] || die "cannot preload $1"
	env "${vars[@]}" "${@:2}"
}

# preload_vars LIBRARY: the two assignments preloaded makes, one a line,
# for a caller that hands them on (strace -E).
preload_vars() {
	local dir
	dir=$(cd "$(dirname "$1")" && pwd) || return 1
	echo "LD_PRELOAD=${1##*/}"
	echo "LD_LIBRARY_PATH=$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
}

# installed_files: what an install of the programs under /usr holds, as
# find prints it from the root: the two programs and their manual pages.
installed_files() {
	printf '%s\n' ./usr/bin/rawcap ./usr/bin/rawplay \
	    ./usr/share/man/man1/rawcap.1.gz ./usr/share/man/man1/rawplay.1.gz
}

# played_back FILE PLAYED: PLAYED is what a card played of FILE, played by
# rawplay: FILE's whole frames, then nothing but the silence that
# completes their last period.
played_back() {
	local whole period=$((stream_period_size * stream_frame_bytes))
	whole=$(($(stat -c %s "$1") / stream_frame_bytes * stream_frame_bytes))
	cmp -s -n "$whole" "$1" "$2" &&
	    [ "$(stat -c %s "$2")" = $(((whole + period - 1) / period * period)) ] &&
	    [ "$(tail -c +$((whole + 1)) "$2" | tr -d '\0' | wc -c)" = 0 ]
}

# program_messages SOURCE: the messages the program of SOURCE prints, read
# from its calls of fputs, perror, printf and fprintf, one a line as
# STREAM<tab>LINE<tab>PAGE<tab>FORMAT: STREAM stdout or stderr, LINE an
# extended regular expression that the printed line matches (its fixed
# text, a number for %u or %d, any text for %s and for perror's reason),
# PAGE the same for its entry in the manual page and in the README's
# table, where a number is a word and the PCM layer's text (pcm_get_error)
# is "what: reason", and FORMAT the line as a printf format, as the source
# writes it (perror's reason a %s).  Every check that needs the programs'
# messages reads them here: the scripts through this function, the C++
# through the header tests/messages-header makes of it.
program_messages() {
	awk '
	function esc(t) { gsub(/[][\\.*+?(){}|^$]/, "\\\\&", t); return t }
	# The fixed text of a format, its conversions as the patterns given.
	function form(f, str, num,    out, c) {
		out = ""
		while (match(f, /%[a-z]+/)) {
			c = substr(f, RSTART + 1, RLENGTH - 1)
			out = out esc(substr(f, 1, RSTART - 1)) (c == "s" ? str : num)
			f = substr(f, RSTART + RLENGTH)
		}
		return out esc(f)
	}
	{
		rest = $0
		while (match(rest, /(fputs|perror|printf|fprintf)\((stderr, |stdout, )?"[^"]*"[^;]*/)) {
			call = substr(rest, RSTART, RLENGTH)
			rest = substr(rest, RSTART + RLENGTH)
			fn = substr(call, 1, index(call, "(") - 1)
			text = call
			sub(/^[^"]*"/, "", text)
			after = text
			sub(/".*/, "", text)
			sub(/^[^"]*"/, "", after)
			sub(/\\n$/, "", text)
			stream = fn == "printf" || call ~ /^f[a-z]*\(stdout/ || after ~ /^, stdout/ ? "stdout" : "stderr"
			format = text
			if (fn == "perror") {
				line = esc(text) ": .+"
				page = esc(text) ": reason"
				gsub(/%/, "%%", format)
				format = format ": %s"
			} else {
				layer = after ~ /pcm_get_error/ ? "what: reason" : ".+"
				line = form(text, ".+", "-?[0-9]+")
				page = form(text, layer, "[^ ]+")
				if (fn == "fputs")
					gsub(/%/, "%%", format)
			}
			key = stream "\t^" line "$\t^" page "$\t" format
			if (!(key in seen)) {
				seen[key] = 1
				print key
			}
		}
	}' "$1"
}

# odd_copy FILE DIR: copies FILE into a new directory under DIR whose name
# holds what a checkout's path may, a space, both quotes and a letter
# beyond ASCII, and prints the copy's path; the case driver's scratch
# directories are named alike.
odd_copy() {
	local odd="$2/card ä'\"q"
	{ mkdir -p "$odd" && cp "$1" "$odd/"; } || die "cannot copy $1 to $odd"
	echo "$odd/${1##*/}"
}

# target_rows TABLE: the rows of one of the tables in cmake/
# (cross-targets.txt, musl-targets.txt, releases.txt; or a table's own
# path), with the
# spaces around their fields taken away.  A row whose fields are not those
# of the table's heading stops the script.
target_rows() {
	local table=$1
	[[ $table == */* ]] || table=$(dirname "${BASH_SOURCE[0]}")/../cmake/$1
	[ -f "$table" ] || die "no table of targets at $table"
	# Every row has the fields of the table's heading, "# name | ...".
	awk -F'|' -v table="$1" '
		/^# name[[:space:]]*\|/ { fields = NF; next }
		/^#/ || /^[[:space:]]*$/ { next }
		!fields { print table ": no heading \"# name | ...\" ahead of line " FNR > "/dev/stderr"; exit 1 }
		NF != fields {
			print table ":" FNR ": " NF " fields, not " fields > "/dev/stderr"
			exit 1
		}
		{ gsub(/[[:space:]]*\|[[:space:]]*/, "|"); sub(/[[:space:]]*$/, ""); print }
	' "$table" || die "malformed table of targets: $table"
}

# target_names TABLE [STAGE]: the names of a table's targets, of one
# run-tests stage or of all, one a line.
target_names() {
	local name stage rest row rows
	lines rows target_rows "$1"
	for row in "${rows[@]}"; do
		IFS='|' read -r name stage rest <<<"$row"
		if [ -z "${2:-}" ] || [ "$stage" = "$2" ]; then echo "$name"; fi
	done
}

# table_columns TABLE: the names of a table's columns, as its heading
# "# name | ..." gives them, one a line.
table_columns() {
	local table=$1
	[[ $table == */* ]] || table=$(dirname "${BASH_SOURCE[0]}")/../cmake/$1
	sed -n '/^# name[[:space:]]*|/{s/^# //;s/[[:space:]]*|[[:space:]]*/\n/g;s/[[:space:]]*$//;p;q;}' "$table"
}

# cross_targets: the names of the cross targets (cmake/cross-targets.txt).
cross_targets() {
	target_names cross-targets.txt
}

# cross_target NAME: sets triplet, debian, qemu, class, machine, order,
# flags, loader and pages to the facts of the cross target NAME (see the
# table).
cross_target() {
	local name stage row rows
	lines rows target_rows cross-targets.txt
	# shellcheck disable=SC2034  # the facts are for cross_target's caller
	for row in "${rows[@]}"; do
		IFS='|' read -r name stage triplet debian qemu class machine order \
		    flags loader pages <<<"$row"
		[ "$name" != "$1" ] || return 0
	done
	die "no cross target '$1' in cmake/cross-targets.txt ($(cross_targets | paste -sd ' '))"
}

# musl_targets: the names of the musl builds (cmake/musl-targets.txt).
musl_targets() {
	target_names musl-targets.txt
}

# release_musl_targets STAGE: the musl builds of the stage (all for "")
# that this machine's release can make, one a line: those of an
# architecture its archive has (release_has_arch; release_facts first).
release_musl_targets() {
	local target targets
	lines targets target_names musl-targets.txt "${1:-}"
	for target in "${targets[@]}"; do
		musl_target "$target"
		! release_has_arch "$debian" || echo "$target"
	done
}

# musl_target NAME: sets triplet, debian, class, machine, order, flags and
# pages to the facts of the musl build NAME, and gnu to the triplet of the
# GNU compiler that makes it.
musl_target() {
	local name stage row rows
	lines rows target_rows musl-targets.txt
	# shellcheck disable=SC2034  # the facts are for musl_target's caller
	for row in "${rows[@]}"; do
		IFS='|' read -r name stage triplet debian class machine order flags pages <<<"$row"
		gnu=${triplet/-musl/-gnu}
		[ "$name" != "$1" ] || return 0
	done
	die "no musl build '$1' in cmake/musl-targets.txt ($(musl_targets | paste -sd ' '))"
}

# tracked_copy TOP DIR: the tree at TOP as a commit of it holds it, copied
# into the directory DIR: in a git checkout the files git tracks, as they
# are in its working tree; in a tree without git's data (one unpacked from
# git archive) its source_files, which are the same for a clean checkout.
tracked_copy() {
	if [ -e "$1/.git" ]; then
		need_tools git
		git -C "$1" ls-files -z
	else
		source_files "$1"
	fi | tar -C "$1" --null -T - -cf - | tar -x -C "$2"
}

# source_files TOP: the files of the tree at TOP but its build output, each
# name relative to TOP and ended by a NUL, as find sees them, with no git:
# all but .git, the builds of the tests (build*/, whatever .gitignore
# says) and what the top .gitignore lists, read as git reads a pattern.
# A pattern of a kind it does not read (a negation, **, a bracket, an
# escape) stops it rather than copy what git would leave out.
source_files() {
	local line glob dir regex i c
	local -a patterns=(/build*/) prune=(-path ./.git)
	if [ -f "$1/.gitignore" ]; then
		while IFS= read -r line; do
			line=${line%"${line##*[! ]}"}
			[[ -z $line || $line == '#'* ]] || patterns+=("$line")
		done <"$1/.gitignore"
	fi
	for glob in "${patterns[@]}"; do
		[[ $glob != '!'* && $glob != *'**'* && $glob != *[[\\]* ]] ||
		    die "$1/.gitignore: cannot read the pattern '$glob'"
		dir=
		[[ $glob != */ ]] || { dir=1; glob=${glob%/}; }
		# A slash ahead of the end anchors it at the top; else it matches
		# a name at any depth.
		if [[ $glob == */* ]]; then regex='\./'; glob=${glob#/}; else regex='\./(.*/)?'; fi
		for ((i = 0; i < ${#glob}; i++)); do
			c=${glob:i:1}
			case $c in
			'*') regex+='[^/]*' ;;
			'?') regex+='[^/]' ;;
			[].+^\$\(\)\{\}\|]) regex+="\\$c" ;;
			*) regex+=$c ;;
			esac
		done
		if [ -n "$dir" ]; then
			prune+=(-o '(' -type d -regex "$regex" ')')
		else
			prune+=(-o -regex "$regex")
		fi
	done
	(cd "$1" && find . -regextype posix-extended '(' "${prune[@]}" ')' -prune \
	    -o ! -type d -printf '%P\0')
}
