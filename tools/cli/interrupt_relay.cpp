#include "cli/interrupt_relay.h"

#include "cli/interrupt.h"

namespace pondrix::cli {
namespace {

// Well within the second a user waits after Ctrl-C.
constexpr std::chrono::milliseconds kLookEvery{50};

}  // namespace

InterruptRelay::InterruptRelay(WireStop& stop) : stop_(stop), thread_([this] { run(); }) {}

InterruptRelay::~InterruptRelay() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ending_.notify_all();
  thread_.join();
}

// Raised again at every look: a wait that drained the wake-up is woken anew.
void InterruptRelay::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    if (interrupted()) stop_.raise();
    ending_.wait_for(lock, kLookEvery, [this] { return done_; });
  }
}

}  // namespace pondrix::cli
