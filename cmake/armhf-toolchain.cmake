# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM, hard-float EABI (Debian's armhf, the ABI of
# 32-bit Android devices with a VFP unit):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# ARMHF_TRIPLET picks another GNU triplet prefix; ARMHF_SYSROOT the directory
# whose lib/ holds the target's ld-linux-armhf.so.3 and libc (Debian's
# libc6-dev-armhf-cross puts it in /usr/<triplet>).  Programs built here run
# on this machine under qemu-arm-static with that directory as the prefix;
# CMake's try_run and ctest use the same command.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ARMHF_TRIPLET arm-linux-gnueabihf CACHE STRING "GNU triplet of the cross compilers")
set(ARMHF_SYSROOT /usr/${ARMHF_TRIPLET} CACHE PATH "Target C library for the emulator")
# try_compile projects see the toolchain file again, but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMHF_TRIPLET ARMHF_SYSROOT)

set(CMAKE_C_COMPILER ${ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ARMHF_TRIPLET}-g++)

find_program(ARMHF_QEMU NAMES qemu-arm-static qemu-arm)
if(ARMHF_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMHF_QEMU} -L ${ARMHF_SYSROOT})
endif()

# Headers and libraries of the target only: the cross C library, and
# Debian's multiarch packages for armhf (e.g. libgtest-dev:armhf in
# /usr/lib/<triplet>); programs (pkg-config, code generators) from the build
# machine.  This keeps a host tinyalsa or host GoogleTest from being used.
set(CMAKE_LIBRARY_ARCHITECTURE ${ARMHF_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${ARMHF_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${ARMHF_SYSROOT}/lib/pkgconfig:/usr/lib/${ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
