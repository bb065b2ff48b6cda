# SPDX-License-Identifier: MIT
# The cross targets of cross-targets.txt and the musl builds of
# musl-targets.txt, and how this machine runs the programs of a cross
# build; included by cross-toolchain.cmake and by the tests.  For each
# target NAME of the first table, in its order in cross_table_targets:
# cross_table_NAME_stage, _triplet and _qemu; of the second, in
# musl_table_targets: musl_table_NAME_stage, _triplet and _debian.

# table_rows(VAR TABLE): the rows of TABLE, one of these tables or one laid
# out as they are (tests/guest/cases.txt), in its order: each its fields
# joined by "|", without the spaces around them.
function(table_rows var table)
  file(STRINGS ${table} lines REGEX "^[^#]")
  set(rows)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]*\\|[ \t]*" "|" row "${line}")
    string(STRIP "${row}" row)
    list(APPEND rows "${row}")
  endforeach()
  set(${var} "${rows}" PARENT_SCOPE)
endfunction()

# target_table(PREFIX TABLE COLUMN...): the targets of TABLE, in its order
# in PREFIX_targets, and the first COLUMNs of each, named for them, as
# PREFIX_NAME_COLUMN (the first column is the name).
function(target_table prefix table)
  table_rows(rows ${table})
  set(names)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(APPEND names ${name})
    set(i 0)
    foreach(column IN LISTS ARGN)
      list(GET fields ${i} value)
      set(${prefix}_${name}_${column} ${value} PARENT_SCOPE)
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set(${prefix}_targets ${names} PARENT_SCOPE)
endfunction()

set(cross_table ${CMAKE_CURRENT_LIST_DIR}/cross-targets.txt)
set(musl_table ${CMAKE_CURRENT_LIST_DIR}/musl-targets.txt)
target_table(cross_table ${cross_table} name stage triplet debian qemu)
target_table(musl_table ${musl_table} name stage triplet debian)

# cross_sysroot(VAR TRIPLET): where Debian's libc6-dev-<arch>-cross puts the
# target's dynamic loader and C library.  musl-dev puts musl's loader in
# /lib and its libraries in /usr/lib/<triplet>, as this machine's own.
function(cross_sysroot var triplet)
  set(${var} /usr/${triplet} PARENT_SCOPE)
  if(triplet MATCHES "-musl")
    set(${var} / PARENT_SCOPE)
  endif()
endfunction()

# cross_compiler_triplet(VAR TRIPLET): the triplet of Debian's GNU compiler
# for TRIPLET: itself, or for a musl triplet the GNU one of the same target
# (arm-linux-musleabihf: arm-linux-gnueabihf).
function(cross_compiler_triplet var triplet)
  string(REPLACE "-musl" "-gnu" gnu ${triplet})
  set(${var} ${gnu} PARENT_SCOPE)
endfunction()

# cross_uapi_headers(VAR GNU_TRIPLET DIR): a directory of links, DIR, to the
# kernel's uapi headers for the GNU triplet's target, and nothing of its C
# library: Debian's linux-libc-dev-<arch>-cross has them in
# /usr/<triplet>/include, linux-libc-dev in /usr/include and its
# multiarch directory.
function(cross_uapi_headers var gnu dir)
  foreach(name sound linux asm asm-generic)
    find_path(uapi NAMES ${name} NO_CACHE NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
      PATHS /usr/${gnu}/include /usr/include/${gnu} /usr/include)
    if(NOT uapi)
      message(FATAL_ERROR "No kernel headers ${name}/ for ${gnu}: install "
        "linux-libc-dev (for this machine) or linux-libc-dev-<arch>-cross")
    endif()
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${uapi}/${name} ${dir}/${name} SYMBOLIC)
    unset(uapi)
  endforeach()
  set(${var} ${dir} PARENT_SCOPE)
endfunction()

# cross_emulator(VAR TRIPLET SYSROOT): the command that runs a program of
# TRIPLET on this machine: qemu's user-mode emulator for the target's CPU
# (the table's qemu name, else the triplet's first word),
# qemu-<cpu>-static or else qemu-<cpu>, loading the target's libraries from
# SYSROOT.  VAR_FOUND says whether one is installed; if not, VAR names the
# first, so that a test run through it fails saying what is missing.
function(cross_emulator var triplet sysroot)
  string(REGEX MATCH "^[^-]+" cpu ${triplet})
  foreach(name IN LISTS cross_table_targets)
    if(cross_table_${name}_triplet STREQUAL triplet)
      set(cpu ${cross_table_${name}_qemu})
    endif()
  endforeach()
  set(names qemu-${cpu}-static qemu-${cpu})
  find_program(CROSS_QEMU_${cpu} NAMES ${names})
  set(${var}_FOUND TRUE PARENT_SCOPE)
  set(qemu ${CROSS_QEMU_${cpu}})
  if(NOT qemu)
    list(GET names 0 qemu)
    set(${var}_FOUND FALSE PARENT_SCOPE)
  endif()
  set(${var} ${qemu} -L ${sysroot} PARENT_SCOPE)
endfunction()
