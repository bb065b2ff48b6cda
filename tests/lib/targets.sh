# SPDX-License-Identifier: MIT
# The readers of the tables in cmake/: the cross targets, the musl builds
# and the releases, with this machine's release and its facts.
# shellcheck shell=bash
# shellcheck source=tests/lib/base.sh
. "$(dirname "${BASH_SOURCE[0]}")/base.sh"

# target_rows TABLE: the rows of one of the tables in cmake/
# (cross-targets.txt, musl-targets.txt, releases.txt; or a table's own
# path), with the
# spaces around their fields taken away.  A row whose fields are not those
# of the table's heading stops the script.
target_rows() {
	local table=$1
	[[ $table == */* ]] || table=$(dirname "${BASH_SOURCE[0]}")/../../cmake/$1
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
	[[ $table == */* ]] || table=$(dirname "${BASH_SOURCE[0]}")/../../cmake/$1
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
