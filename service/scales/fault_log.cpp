#include "service/scales/fault_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

namespace pondrix::serve {
namespace {

// Distinct faults remembered; beyond them every new one is logged, which is
// still bounded by how many places can fail.
constexpr std::size_t kRemembered = 256;

std::atomic<std::uint64_t> faults{0};

}  // namespace

void reportFault(const std::string& where, const std::string& what) noexcept {
  ++faults;
  try {
    static std::mutex mutex;
    static std::set<std::string> seen;
    const std::string key = where + '\n' + what;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (seen.count(key) != 0) return;
      if (seen.size() < kRemembered) seen.insert(key);
    }
    std::fprintf(stderr,
                 "pondrix serve: internal error in %s (%s); the service goes on, but please report "
                 "this line with the scale's model\n",
                 where.c_str(), what.c_str());
  } catch (...) {
    // Out of memory for the key: the count above still tells.
  }
}

std::string currentFault() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown exception";
  }
}

std::uint64_t faultCount() noexcept { return faults.load(); }

}  // namespace pondrix::serve
