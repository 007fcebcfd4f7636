// The flag is read by other threads too (InterruptRelay): a
// lock-free atomic, which a signal handler may set, where a volatile
// sig_atomic_t is only safe for the thread the signal interrupted.
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "cli/interrupt.h"

namespace pondrix::cli {
namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler needs a lock-free flag");

void onSignal(int) {
  const int saved = errno;
  stopRequested = true;
  errno = saved;
}

}  // namespace

void watchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool interrupted() { return stopRequested; }

void requestStop() { stopRequested = true; }

}  // namespace pondrix::cli
