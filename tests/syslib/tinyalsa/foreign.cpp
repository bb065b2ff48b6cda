// SPDX-License-Identifier: MIT
/*
 * The project's PCM layer made a stand-in for a tinyalsa of another make:
 * linked with --wrap=ioctl and --wrap=strerror, the layer's calls of both
 * come here.  Its hardware parameters are preceded by a request for a
 * timestamp type, which the virtual card does not answer, and its reasons
 * are error numbers instead of the system's texts.  Nothing else changes,
 * so on a device that answers the request it is a working library.
 */
#include <sound/asound.h>
#include <sys/ioctl.h>

#include <stdarg.h>
#include <stdio.h>

/* The linker's names for the wrapped calls and the real ones. */
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
int __real_ioctl(int fd, unsigned long request, ...);
int __wrap_ioctl(int fd, unsigned long request, ...);
char *__wrap_strerror(int err);
}

int __wrap_ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	void *arg = NULL;

	/* Only a request that moves data comes with an argument. */
	va_start(ap, request);
	if (_IOC_DIR(request) != _IOC_NONE)
		arg = va_arg(ap, void *);
	va_end(ap);
	if (request == SNDRV_PCM_IOCTL_HW_PARAMS) {
		int type = SNDRV_PCM_TSTAMP_TYPE_MONOTONIC;

		if (__real_ioctl(fd, SNDRV_PCM_IOCTL_TTSTAMP, &type) < 0)
			return -1;
	}
	return __real_ioctl(fd, request, arg);
}

char *__wrap_strerror(int err)
{
	static char text[32];

	snprintf(text, sizeof(text), "error %d", err);
	return text;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
