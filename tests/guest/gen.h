// SPDX-License-Identifier: MIT
/* The signal the far ends play: distinct frames, none silent. */
#ifndef RAWTOOLS_GUEST_GEN_H
#define RAWTOOLS_GUEST_GEN_H

#include <stdint.h>

/* Writes `count` signal frames from frame `first` on to path, S32_LE;
 * false, with the reason on stderr, if it cannot. */
bool write_signal(const char *path, uint32_t first, uint32_t count);

#endif
