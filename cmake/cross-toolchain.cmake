# SPDX-License-Identifier: MIT
# Cross build with Debian's cross compilers for the GNU triplet CROSS_TRIPLET:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross-toolchain.cmake \
#       -DCROSS_TRIPLET=aarch64-linux-gnu
#
# arm-linux-gnueabihf (32-bit ARM, hard-float EABI: Debian's armhf, the ABI
# of 32-bit Android devices), aarch64-linux-gnu (64-bit ARM) and
# mips-linux-gnu (big-endian 32-bit MIPS) are the ones the tests build.
# CROSS_SYSROOT is the directory whose lib/ holds the target's dynamic
# loader and libc (Debian's libc6-dev-<arch>-cross puts it in
# /usr/<triplet>).  Programs built here run on this machine under qemu
# user-mode emulation (qemu-<cpu>-static, the triplet's first word) with
# that directory as the prefix; CMake's try_run and ctest use that command.

set(CROSS_TRIPLET "" CACHE STRING "GNU triplet of the cross compilers")
if(NOT CROSS_TRIPLET)
  message(FATAL_ERROR "CROSS_TRIPLET is not set, e.g. -DCROSS_TRIPLET=aarch64-linux-gnu")
endif()
set(CROSS_SYSROOT /usr/${CROSS_TRIPLET} CACHE PATH "Target C library for the emulator")
# try_compile projects see the toolchain file again, but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLET CROSS_SYSROOT)

string(REGEX MATCH "^[^-]+" cross_cpu ${CROSS_TRIPLET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_cpu})
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

find_program(CROSS_QEMU NAMES qemu-${cross_cpu}-static qemu-${cross_cpu})
if(CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L ${CROSS_SYSROOT})
endif()

# Headers and libraries of the target only: the cross C library, and
# Debian's multiarch packages for the target (e.g. libgtest-dev:armhf in
# /usr/lib/<triplet>); programs (pkg-config, code generators) from the build
# machine.  This keeps a host tinyalsa or host GoogleTest from being used.
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${CROSS_SYSROOT}/lib/pkgconfig:/usr/lib/${CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
