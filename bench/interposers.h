// What the interposers linked into a benchmark count (interposers_posix.cpp).
#pragma once

#include <cstdint>

namespace pondrix::bench {

// malloc, calloc, realloc and the aligned forms since start, on every thread
// but those inside an UncountedThread.
std::uint64_t allocationsSoFar();

// While alive, the calling thread's allocations are not counted: the
// benchmark's own threads, whose work is not the reader's.
class UncountedThread {
 public:
  UncountedThread();
  ~UncountedThread();
  UncountedThread(const UncountedThread&) = delete;
  UncountedThread& operator=(const UncountedThread&) = delete;
};

}  // namespace pondrix::bench
