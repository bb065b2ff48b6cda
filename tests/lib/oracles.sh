# SPDX-License-Identifier: MIT
# What the checks hold the programs to, and how they run them: the stream
# they open, what a playback leaves on a card, the messages they print,
# what an install and a build of them hold; on the virtual card, from a
# path with odd letters.  In a guest this file, base.sh, tap.sh and
# stream.facts lie side by side.
# shellcheck shell=bash
# shellcheck source=tests/lib/tap.sh
. "$(dirname "${BASH_SOURCE[0]}")/tap.sh"

# The stream the programs open, as the tests know it (tests/stream.facts,
# which a guest gets beside this file): stream_channels, stream_rate,
# stream_sample_bytes, stream_period_size and stream_periods, and what
# follows from them.
if [ -f "$(dirname "${BASH_SOURCE[0]}")/stream.facts" ]; then
	# shellcheck source=tests/stream.facts
	. "$(dirname "${BASH_SOURCE[0]}")/stream.facts"
else
	# shellcheck source=tests/stream.facts
	. "$(dirname "${BASH_SOURCE[0]}")/../stream.facts"
fi || die "no stream facts beside ${BASH_SOURCE[0]} or in its parent directory"
# shellcheck disable=SC2034  # for the scripts that source this file
{
	stream_frame_bytes=$((stream_channels * stream_sample_bytes))
	stream_second_bytes=$((stream_rate * stream_frame_bytes))
	stream_format=S$((stream_sample_bytes * 8))_LE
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

# guide_list FILE SECTION: the names of the list "- `name`: ..." under the
# heading SECTION ("### The stages") of a guide, one a line, in its order.
guide_list() {
	awk -v section="$2" '/^##/ { on = $0 == section }
		on && /^- `[a-z0-9-]*`: / { split($0, f, "`"); print f[2] }' "$1"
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
