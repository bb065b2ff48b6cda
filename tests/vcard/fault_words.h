// SPDX-License-Identifier: MIT
/*
 * The words of a VCARD_FAULT list, "name" or "name=<n>" between commas, as
 * the card reads them and its checks look for the faults they name.  No C++
 * runtime: the card and vcard_test need only the C library.
 */
#ifndef VCARD_FAULT_WORDS_H
#define VCARD_FAULT_WORDS_H

#include <string.h>

/* Whether a fault of faults.def refuses, allows or needs "=<n>". */
enum fault_number {
	no_number,
	optional_number,
	needs_number,
};

struct fault_word {
	const char *text; /* the word, text[0..len) */
	size_t len;
	size_t name_len; /* the part before any '=' */
};

/*
 * The word at *list into w, *list moved past it and its comma; false once
 * none is left.  An empty or missing list has no word; "a," has two, the
 * second empty, as does "a,,b" between its commas.
 */
static inline bool next_fault_word(const char **list, struct fault_word *w)
{
	const char *end;

	if (*list == NULL)
		return false;
	end = strchr(*list, ',');
	w->text = *list;
	w->len = end != NULL ? (size_t)(end - *list) : strlen(*list);
	w->name_len = strcspn(*list, "=,");
	if (w->name_len > w->len)
		w->name_len = w->len;
	*list = end != NULL ? end + 1 : NULL;
	return true;
}

/* The list ready for next_fault_word: NULL when it holds no word. */
static inline const char *fault_words(const char *list)
{
	return list != NULL && *list != '\0' ? list : NULL;
}

#endif
