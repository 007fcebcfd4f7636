/* POSIX host side; the feature macro must precede the includes so time.h declares nanosleep. */
#define _POSIX_C_SOURCE 200809L
#include <time.h>

#include "host_platform.h"
#include "pondrix.h"

int openScale(const char *name) { return OpenDevice(name, 9600); }

void pauseBriefly(void) {
  const struct timespec pause = {0, 50 * 1000 * 1000};
  nanosleep(&pause, NULL);
}

void printPlatformFacts(void) {}
