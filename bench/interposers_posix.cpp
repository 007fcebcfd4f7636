// Linked into the live path benchmark alone: the process's allocation count.
// It replaces the C library's allocator entry points for the whole process,
// the shared libraries included, and forwards to the C library's own.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "interposers.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
std::atomic<std::uint64_t> gAllocations{0};
// Static TLS of the executable: reading it never allocates.
thread_local bool tUncounted = false;

void countOne() {
  if (!tUncounted) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace pondrix::bench {
std::uint64_t allocationsSoFar() { return gAllocations.load(std::memory_order_relaxed); }
UncountedThread::UncountedThread() { tUncounted = true; }
UncountedThread::~UncountedThread() { tUncounted = false; }
}  // namespace pondrix::bench

extern "C" {

void* malloc(std::size_t size) {
  countOne();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  countOne();
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  countOne();
  return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  countOne();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  *block = memalign(alignment, size);
  return *block != nullptr ? 0 : ENOMEM;
}

}  // extern "C"
