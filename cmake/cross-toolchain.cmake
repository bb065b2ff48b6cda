# SPDX-License-Identifier: MIT
# Cross build with Debian's cross compilers for the GNU triplet CROSS_TRIPLET:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross-toolchain.cmake \
#       -DCROSS_TRIPLET=aarch64-linux-gnu
#
# The triplets the tests build are those of cross-targets.txt, and the
# musl triplets of musl-targets.txt.
#
# A musl triplet (x86_64-linux-musl, arm-linux-musleabihf,
# aarch64-linux-musl; the amd64 one too, on an amd64 machine) builds
# against Debian's musl-dev for that architecture with the GNU compiler of
# the same target (the triplet with gnu for musl), told to leave glibc
# out: no standard include directories, but musl's, the kernel's uapi
# headers (sound/, linux/, asm/, asm-generic/) from a directory of links
# made here, and GCC's own; and a static link of musl's start files and
# libc.a around the objects, with GCC's crtbeginT.o/crtend.o and libgcc
# (libc.a again after it: armhf's libgcc calls raise).  The programs need
# no C++ runtime, so the C++ compiler serves as well.  Such a build is
# static only (RAWTOOLS_STATIC): the musl loader is seldom on a device.
# CROSS_SYSROOT is the directory whose lib/ holds the target's dynamic
# loader and libc (Debian's libc6-dev-<arch>-cross puts it in
# /usr/<triplet>).  Programs built here run on this machine under qemu
# user-mode emulation with that directory as the prefix (cross_emulator in
# cross-targets.cmake); CMake's try_run and ctest use that command.

set(CROSS_TRIPLET "" CACHE STRING "GNU triplet of the cross compilers")
if(NOT CROSS_TRIPLET)
  message(FATAL_ERROR "CROSS_TRIPLET is not set, e.g. -DCROSS_TRIPLET=aarch64-linux-gnu")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/cross-targets.cmake)
cross_sysroot(cross_sysroot_default ${CROSS_TRIPLET})
set(CROSS_SYSROOT ${cross_sysroot_default} CACHE PATH "Target C library for the emulator")
# try_compile projects see the toolchain file again, but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLET CROSS_SYSROOT)

string(REGEX MATCH "^[^-]+" cross_cpu ${CROSS_TRIPLET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_cpu})
cross_compiler_triplet(cross_gnu ${CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${cross_gnu}-gcc)
set(CMAKE_CXX_COMPILER ${cross_gnu}-g++)
if(NOT cross_gnu STREQUAL CROSS_TRIPLET)
  set(musl_lib /usr/lib/${CROSS_TRIPLET})
  if(NOT EXISTS ${musl_lib}/libc.a OR NOT EXISTS /usr/include/${CROSS_TRIPLET})
    message(FATAL_ERROR "No musl for ${CROSS_TRIPLET} (${musl_lib}): "
      "install musl-dev for its architecture, e.g. musl-dev:armhf")
  endif()
  cross_uapi_headers(musl_uapi ${cross_gnu} ${CMAKE_BINARY_DIR}/musl-uapi)
  foreach(name include crtbeginT.o crtend.o)
    execute_process(COMMAND ${cross_gnu}-gcc -print-file-name=${name}
      OUTPUT_VARIABLE gcc_${name} OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  execute_process(COMMAND ${cross_gnu}-gcc -print-libgcc-file-name
    OUTPUT_VARIABLE gcc_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(musl_compile "-nostdinc -isystem /usr/include/${CROSS_TRIPLET} -isystem \"${musl_uapi}\" -isystem ${gcc_include}")
  set(CMAKE_C_FLAGS_INIT ${musl_compile})
  set(CMAKE_CXX_FLAGS_INIT ${musl_compile})
  foreach(lang C CXX)
    set(CMAKE_${lang}_LINK_EXECUTABLE
      "<CMAKE_${lang}_COMPILER> <FLAGS> <CMAKE_${lang}_LINK_FLAGS> <LINK_FLAGS> -static -nostdlib ${musl_lib}/crt1.o ${musl_lib}/crti.o ${gcc_crtbeginT.o} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${musl_lib}/libc.a ${gcc_libgcc} ${musl_lib}/libc.a ${gcc_crtend.o} ${musl_lib}/crtn.o")
  endforeach()
  # There is no libstdc++ for musl: the compilers' checks only compile, and
  # what links C++ links with the C driver (rawtools_program).
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
endif()

cross_emulator(cross_emulator ${CROSS_TRIPLET} ${CROSS_SYSROOT})
if(cross_emulator_FOUND)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator})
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
