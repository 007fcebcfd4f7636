// The least an idle reader that wakes every 5 ms can cost: one thread in a
// loop of poll() with a 5 ms limit and one FIONREAD on the same kind of line,
// and nothing else. Beside the library's idle figure it separates the price
// of the wake rate itself from the library's own work per wake.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace pondrix::bench {

class ScalePty;

class PollFloor {
 public:
  static constexpr std::chrono::milliseconds kPollLimit{5};

  explicit PollFloor(const ScalePty& scale);
  ~PollFloor();
  PollFloor(const PollFloor&) = delete;
  PollFloor& operator=(const PollFloor&) = delete;

 private:
  void run();

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pondrix::bench
