// SPDX-License-Identifier: MIT
/*
 * The width of a program's long, from its ELF header: rawplay measures its
 * file with a long, so a 32-bit build refuses sizes that a 64-bit one
 * measures.  The case tables (on this machine, the program emulated or
 * not) and the guests' judge (in the guest) each ask the program itself.
 */
#ifndef RAWTOOLS_ELF_CLASS_H
#define RAWTOOLS_ELF_CLASS_H

#include <elf.h>

#include <string>

/* 32 or 64 from the first bytes of a program; 0 when they are no ELF
 * header of either class. */
static inline int elf_class_bits(const std::string &image)
{
	if (image.size() <= EI_CLASS || image.compare(0, SELFMAG, ELFMAG) != 0)
		return 0;
	if (image[EI_CLASS] == ELFCLASS32)
		return 32;
	if (image[EI_CLASS] == ELFCLASS64)
		return 64;
	return 0;
}

#endif
