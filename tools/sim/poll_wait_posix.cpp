/*
 * Converts a wait in fractional seconds to a timespec and makes one ppoll call with it, leaving
 * the results in the caller's descriptors.
 */
#include "sim/poll_wait_posix.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>

namespace pondrix::sim {
namespace {

// 1.25 becomes 1 s and 250000000 ns; seconds must not be negative.
timespec toTimespec(double seconds) {
  const double whole = std::floor(seconds);
  timespec time{};
  time.tv_sec = static_cast<time_t>(whole);
  time.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
  return time;
}

}  // namespace

void pollFor(std::vector<pollfd>& fds, std::optional<double> seconds) {
  // A failed ppoll may leave revents untouched, so clearing them first is what makes an
  // interrupted wait show no events.
  for (pollfd& entry : fds) entry.revents = 0;
  const timespec timeout = toTimespec(seconds.value_or(0.0));
  if (ppoll(fds.data(), fds.size(), seconds ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
    throw std::system_error(errno, std::generic_category(), "ppoll");
  }
}

}  // namespace pondrix::sim
