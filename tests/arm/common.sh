# Sourced by the scripts in this directory: the armhf package architecture,
# the cross build through cmake/armhf-toolchain.cmake, small helpers.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
triplet=arm-linux-gnueabihf
sysroot=/usr/$triplet
jobs=$(nproc)

die() {
	echo "${0##*/}: $*" >&2
	exit 1
}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Debian serves armhf packages (the target's C library, its GoogleTest, the
# guest's kernel and userland) once the architecture is added.
ensure_armhf() {
	if ! dpkg --print-foreign-architectures | grep -qx armhf; then
		as_root dpkg --add-architecture armhf
		as_root apt-get update -q
	fi
}

# cross_configure DIR [cmake options...]: a build tree for armhf in DIR.
cross_configure() {
	local dir=$1
	shift
	cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" \
	    -DRAWTOOLS_OWN_PCM=ON "$@" >/dev/null
}

# Fails unless FILE is a 32-bit ARM EABI5 hard-float executable or library;
# "static" also requires no interpreter and no shared libraries, "dynamic"
# that it needs nothing but the C library (no libstdc++ on the device).
check_elf() {
	local file=$1 kind=$2 header needed
	header=$(readelf -h "$file") || die "$file: not ELF"
	grep -q 'Class: *ELF32' <<<"$header" && grep -q 'Machine: *ARM' <<<"$header" &&
	    grep -q 'Version5 EABI, hard-float ABI' <<<"$header" ||
		die "$file: not 32-bit ARM EABI5 hard-float"
	needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
	case $kind in
	static)
		readelf -l "$file" | grep -q INTERP && die "$file: has an interpreter"
		[ -z "$needed" ] || die "$file: needs $needed"
		;;
	dynamic)
		[ "$needed" = "libc.so.6 " ] || die "$file: needs ${needed:-nothing}, not just libc.so.6"
		;;
	esac
}
