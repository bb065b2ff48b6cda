// SPDX-License-Identifier: MIT
/*
 * malloc, calloc, realloc and free, passed on to the next allocator (the C
 * library's, or a sanitizer's), with the allocation faults of VCARD_FAULT.
 */
#include "vcard.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>

extern "C" {
void *vcard_malloc(size_t) SYMBOL("malloc");
void *vcard_calloc(size_t, size_t) SYMBOL("calloc");
void *vcard_realloc(void *, size_t) SYMBOL("realloc");
void vcard_free(void *) SYMBOL("free");
}

/*
 * dlsym may allocate before the real allocator is known; such requests are
 * served from here and never given back.
 */
static char early_pool[8192] __attribute__((aligned(16)));
static size_t early_used;
static int resolving_alloc;

typedef void *(*malloc_fn)(size_t);
typedef void *(*calloc_fn)(size_t, size_t);
typedef void *(*realloc_fn)(void *, size_t);
typedef void (*free_fn)(void *);

static malloc_fn next_malloc;
static calloc_fn next_calloc;
static realloc_fn next_realloc;
static free_fn next_free;

static void *early_alloc(size_t size)
{
	size_t n = (size + 15) & ~(size_t)15;
	void *p;

	if (n < size || n > sizeof(early_pool) - early_used)
		return NULL;
	p = early_pool + early_used;
	early_used += n;
	return p;
}

static bool in_early_pool(const void *p)
{
	const char *c = static_cast<const char *>(p);

	return c >= early_pool && c < early_pool + sizeof(early_pool);
}

static bool resolve_alloc(void)
{
	if (next_malloc != NULL)
		return true;
	if (resolving_alloc)
		return false;
	resolving_alloc = 1;
	next_calloc = (calloc_fn)dlsym(RTLD_NEXT, "calloc");
	next_realloc = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
	next_free = (free_fn)dlsym(RTLD_NEXT, "free");
	next_malloc = (malloc_fn)dlsym(RTLD_NEXT, "malloc");
	resolving_alloc = 0;
	return next_malloc != NULL;
}

void *vcard_malloc(size_t size)
{
	const struct faults *f = faults_if_read();

	if (f != NULL && f->malloc.on && size == f->malloc.n) {
		fault_fired("malloc");
		errno = ENOMEM;
		return NULL;
	}
	if (!resolve_alloc())
		return early_alloc(size);
	return next_malloc(size);
}

void *vcard_calloc(size_t n, size_t size)
{
	const struct faults *f = faults_if_read();

	if (f != NULL && f->calloc.on) {
		fault_fired("calloc");
		errno = ENOMEM;
		return NULL;
	}
	if (!resolve_alloc() || next_calloc == NULL) {
		if (size != 0 && n > SIZE_MAX / size)
			return NULL;
		return early_alloc(n * size); /* static, so zeroed */
	}
	return next_calloc(n, size);
}

void *vcard_realloc(void *p, size_t size)
{
	if (in_early_pool(p)) {
		size_t left = early_pool + sizeof(early_pool) -
		    static_cast<char *>(p);
		void *q = vcard_malloc(size);

		if (q != NULL)
			memcpy(q, p, size < left ? size : left);
		return q;
	}
	if (!resolve_alloc() || next_realloc == NULL)
		return p == NULL ? early_alloc(size) : NULL;
	return next_realloc(p, size);
}

void vcard_free(void *p)
{
	if (p == NULL || in_early_pool(p))
		return;
	if (resolve_alloc() && next_free != NULL)
		next_free(p);
}

/* The faults are read before the program runs, while the environment is
 * certainly there, and the allocator is known before the first request. */
__attribute__((constructor)) static void vcard_init(void)
{
	faults_read();
	resolve_alloc();
}
