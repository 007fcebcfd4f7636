// Points where a test build of the library can hold a thread where a test
// needs it: what Wine cannot show otherwise (a thread killed under a lock, a
// thread preempted at a given instruction). Only a build that defines
// PONDRIX_TEST_HOOKS links an implementation; in every other build they are
// empty and the compiler removes them.
#pragma once

namespace pondrix::hook {

enum class Point {
  // The port lock is about to be taken.
  kTakingPortLock,
  // The reader holds the port lock for a read.
  kReadingUnderPortLock,
  // The connection starts its reader.
  kStartingReader,
};

#if defined(PONDRIX_TEST_HOOKS)
void reach(Point point);
// Milliseconds the reader lingers, outside the library, right after it has
// signalled that its body is done; negative for not at all.
int lingerAfterBodyDone();
#else
inline void reach(Point) {}
inline int lingerAfterBodyDone() { return -1; }
#endif

}  // namespace pondrix::hook
