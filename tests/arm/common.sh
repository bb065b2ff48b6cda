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

# Debian serves foreign packages (armhf: the target's C library, its
# GoogleTest, the guest's userland and 32-bit kernel; arm64: the 64-bit
# kernel) once their architecture is added.
ensure_arch() {
	local arch=$1
	if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
		as_root dpkg --add-architecture "$arch"
		as_root apt-get update -q
	fi
}

# kernel_flavour NAME: the guest kernel that boot starts, in kernel_arch and
# kernel_meta (the Debian package that names the current kernel), and the
# qemu that runs it, in QEMU, QEMU_MACHINE and CONSOLE (the variables of
# tests/vm/run-guest) unless they are set already.  Both run the same armhf
# userland: armmp natively, arm64 through its 32-bit compat layer as on most
# Android devices, so every ALSA structure the programs pass goes through
# sound/core/pcm_compat.c there.
kernel_flavour() {
	case $1 in
	armmp)
		kernel_arch=armhf
		QEMU=${QEMU:-qemu-system-arm}
		# highmem=off: the armmp kernel has no LPAE, so the machine keeps
		# all its devices below 4 GiB.
		QEMU_MACHINE=${QEMU_MACHINE:--machine virt,highmem=off -cpu cortex-a15 -accel tcg -smp 1 -m 512}
		;;
	arm64)
		kernel_arch=arm64
		QEMU=${QEMU:-qemu-system-aarch64}
		# A Cortex-A57 runs AArch32 at EL0, which the armhf userland needs.
		QEMU_MACHINE=${QEMU_MACHINE:--machine virt -cpu cortex-a57 -accel tcg -smp 1 -m 512}
		;;
	*)
		die "unknown kernel flavour '$1' (armmp or arm64)"
		;;
	esac
	kernel_meta=linux-image-$1:$kernel_arch
	CONSOLE=${CONSOLE:-ttyAMA0}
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
