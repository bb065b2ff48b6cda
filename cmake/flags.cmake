# SPDX-License-Identifier: MIT
# How the project compiles, for its own build (../CMakeLists.txt) and for
# the PCM layer built as a system library (tests/syslib/tinyalsa): C++17
# without extensions, every warning an error, and rawtools_no_runtime.
#
# The code uses nothing of the C++ runtime: built without exceptions and
# RTTI and linked with the C driver, a stray libstdc++ dependency is a link
# error instead of a surprise on the device.  rawtools_no_runtime is that,
# for what links it.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -Werror)
add_library(rawtools_no_runtime INTERFACE)
target_compile_options(rawtools_no_runtime INTERFACE -fno-exceptions -fno-rtti)
