// Runs the commands that came over MQTT, one at a time, on a thread of its
// own: a command that asks for confirmation waits for the scale to show its
// effect, which must hold up neither the broker connection nor the readings.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pondrix::mqtt {

class CommandWorker {
 public:
  static constexpr std::size_t kMaxWaiting = 16;

  CommandWorker();
  // Finishes the command in progress, drops the waiting ones.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // false when kMaxWaiting are already waiting: the caller answers "busy".
  bool post(std::function<void()> work);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pondrix::mqtt
