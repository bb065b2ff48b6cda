# SPDX-License-Identifier: MIT
# How the project compiles, for its own build (../CMakeLists.txt) and for
# the PCM layer built as a system library (tests/syslib/tinyalsa): C++17
# without extensions, -Wall -Wextra, rawtools_no_runtime, and on ARM a
# layout for any page size.
#
# Warnings are errors only with RAWTOOLS_WERROR: a user's or the Debian
# package's build must not break on the next compiler's new warning, while
# run-tests and CI want every warning to fail.  Its default comes from the
# environment variable of that name, which run-tests sets, so that the
# builds the tests make of their own (the cross targets, the system
# library, the pedantic build) are strict as well.
#
# The code uses nothing of the C++ runtime: built without exceptions and
# RTTI and linked with the C driver, a stray libstdc++ dependency is a link
# error instead of a surprise on the device.  rawtools_no_runtime is that,
# for what links it.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(rawtools_werror_default OFF)
if(DEFINED ENV{RAWTOOLS_WERROR})
	set(rawtools_werror_default $ENV{RAWTOOLS_WERROR})
endif()
option(RAWTOOLS_WERROR "Make every compiler warning an error" ${rawtools_werror_default})
add_compile_options(-Wall -Wextra)
if(RAWTOOLS_WERROR)
	add_compile_options(-Werror)
endif()
add_library(rawtools_no_runtime INTERFACE)
target_compile_options(rawtools_no_runtime INTERFACE -fno-exceptions -fno-rtti)

# ARM kernels run with pages of 4, 16 or 64 KiB (16 KiB on recent Android
# phones and Debian's arm64-16k, 64 KiB on servers), and map each LOAD
# segment from its file offset in whole pages: one laid out for 4 KiB, as
# Debian 12's armhf linker does, cannot be mapped there (EINVAL), and the
# program dies of SIGSEGV before it runs.  64 KiB suits them all.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
	add_link_options(-Wl,-z,max-page-size=0x10000)
endif()
