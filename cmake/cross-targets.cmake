# SPDX-License-Identifier: MIT
# The cross targets of cross-targets.txt, and how this machine runs the
# programs of a cross build; included by cross-toolchain.cmake and by the
# tests.  For each target NAME of the table, in its order in
# cross_table_targets: cross_table_NAME_stage, _triplet and _qemu.

set(cross_table ${CMAKE_CURRENT_LIST_DIR}/cross-targets.txt)
file(STRINGS ${cross_table} cross_table_rows REGEX "^[^#]")
set(cross_table_targets)
foreach(row IN LISTS cross_table_rows)
  string(REGEX REPLACE "[ \t]*\\|[ \t]*" ";" fields "${row}")
  list(GET fields 0 cross_name)
  list(APPEND cross_table_targets ${cross_name})
  list(GET fields 1 cross_table_${cross_name}_stage)
  list(GET fields 2 cross_table_${cross_name}_triplet)
  list(GET fields 4 cross_table_${cross_name}_qemu)
endforeach()

# cross_sysroot(VAR TRIPLET): where Debian's libc6-dev-<arch>-cross puts the
# target's dynamic loader and C library.
function(cross_sysroot var triplet)
  set(${var} /usr/${triplet} PARENT_SCOPE)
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
