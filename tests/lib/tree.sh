# SPDX-License-Identifier: MIT
# The checkout and its build trees: where CMake can build, a tree made for
# another checkout, and the tree's copy of itself with git's data or
# without.
# shellcheck shell=bash
# shellcheck source=tests/lib/base.sh
. "$(dirname "${BASH_SOURCE[0]}")/base.sh"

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

# buildable DIR: fails unless CMake can set up a build tree at DIR.  CMake
# (3.25) writes that path unescaped into scripts of its own, which a double
# quote in it leaves unparsable.
buildable() {
	[[ $1 != *'"'* ]] ||
	    die "CMake cannot build in a directory whose path holds a double quote: $1"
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
