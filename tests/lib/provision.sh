# SPDX-License-Identifier: MIT
# Provisioning with apt and dpkg: what is missing, installing as root,
# what a run took away, and this machine's apt sources of its release.
# shellcheck shell=bash
# shellcheck source=tests/lib/targets.sh
. "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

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

# apt_get ARGS...: apt-get as root, non-interactive, waiting for another
# apt (a second helper, an unattended upgrade) instead of failing on its lock.
apt_get() {
	as_root env DEBIAN_FRONTEND=noninteractive \
	    apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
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

# need_arch ARCH: fails unless dpkg knows the foreign architecture ARCH,
# whose packages the test fetches.  Adding it changes the system, so that is
# left to run-tests.
need_arch() {
	local known
	known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ')"
	[[ $known == *" $1 "* ]] ||
	    die "dpkg has no $1 architecture: dpkg --add-architecture $1 && apt-get update"
}
