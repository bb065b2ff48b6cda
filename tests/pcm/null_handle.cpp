// SPDX-License-Identifier: MIT
/*
 * The PCM calls given no handle, as a caller that did not check
 * pcm_open's result makes them: an error code or an empty answer, and
 * nothing written anywhere.  No device is reached, so no card is needed.
 * Each check runs in a process of its own (a death test), so that a crash
 * fails its own test and the others still run.
 */
#include <tinyalsa/pcm.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

namespace {

enum {
	frames = 16,
	samples = 2 * frames
};

/* A buffer the calls must leave as it was. */
bool untouched(const int *buf)
{
	for (int i = 0; i < samples; i++)
		if (buf[i] != i)
			return false;
	return true;
}

void fill(int *buf)
{
	for (int i = 0; i < samples; i++)
		buf[i] = i;
}

/* A transfer's result: an error, and its buffer as it was. */
const char *refused(int result, const int *buf)
{
	if (result >= 0)
		return "no error";
	return untouched(buf) ? NULL : "the buffer was written";
}

const char *readi(void)
{
	int buf[samples];

	fill(buf);
	return refused(pcm_readi(NULL, buf, frames), buf);
}

const char *writei(void)
{
	int buf[samples];

	fill(buf);
	return refused(pcm_writei(NULL, buf, frames), buf);
}

const char *drain(void)
{
	return pcm_drain(NULL) < 0 ? NULL : "pcm_drain gave no error";
}

const char *get_error(void)
{
	const char *e = pcm_get_error(NULL);

	return e != NULL && *e != '\0' ? NULL : "pcm_get_error gave no text";
}

/* The answers that are no error: not ready, no size, no rate, no
 * configuration. */
const char *getters(void)
{
	if (pcm_is_ready(NULL) != 0)
		return "pcm_is_ready said ready";
	if (pcm_frames_to_bytes(NULL, frames) != 0 ||
	    pcm_bytes_to_frames(NULL, 8 * frames) != 0)
		return "a size came from no handle";
	if (pcm_get_rate(NULL) != 0)
		return "a rate came from no handle";
	if (pcm_get_config(NULL) != NULL)
		return "a configuration came from no handle";
	return pcm_close(NULL) == 0 ? NULL : "pcm_close failed";
}

/* The check in a child: it passes when the child exits 0, and a reason
 * it gives, or a crash, is the child's to report on stderr. */
void in_child(const char *(*check)(void))
{
	EXPECT_EXIT(
	    {
		    const char *why = check();

		    if (why != NULL)
			    fprintf(stderr, "%s\n", why);
		    _exit(why == NULL ? 0 : 1);
	    },
	    testing::ExitedWithCode(0), "");
}

TEST(NullHandle, Readi)
{
	in_child(readi);
}

TEST(NullHandle, Writei)
{
	in_child(writei);
}

TEST(NullHandle, Drain)
{
	in_child(drain);
}

TEST(NullHandle, GetError)
{
	in_child(get_error);
}

TEST(NullHandle, Getters)
{
	in_child(getters);
}

} // namespace
