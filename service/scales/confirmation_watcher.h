// Commands waiting for their own outcome, watched without a thread each: a
// scale's events mark its commands due, and one thread asks the library
// (without blocking) whether each due one is decided, or its time is up.
// So a client that leaves, or a thousand that wait, cost no thread.
//
// Thread safety: every member may be called from any thread. done runs on
// the watcher's thread, one at a time, and must only hand the result on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "service/scales/scale_source.h"

namespace pondrix::serve {

class ConfirmationWatcher {
 public:
  using Done = std::function<void(const CommandResult&)>;
  using Find = std::function<ScaleSource*(const std::string& scale)>;

  explicit ConfirmationWatcher(Find find);
  ~ConfirmationWatcher();
  ConfirmationWatcher(const ConfirmationWatcher&) = delete;
  ConfirmationWatcher& operator=(const ConfirmationWatcher&) = delete;

  // Calls done once with the outcome of the command under ticket, at the
  // latest once within has passed. Returns the watch's id for cancel.
  std::uint64_t watch(const std::string& scale, std::uint64_t ticket, std::chrono::milliseconds within,
                      Done done);
  // After cancel returns, done for that watch is not running and never
  // will (unless cancel is called from done itself).
  void cancel(std::uint64_t id);
  // Something happened on the scale: its watches are looked at again.
  void scaleEvent(const std::string& scale);
  // Ends the thread; pending watches are dropped without a call.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch {
    std::string scale;
    std::uint64_t ticket = 0;
    Clock::time_point deadline;
    Done done;
    bool due = true;
  };
  void run();
  bool settle(std::uint64_t id, const Watch& watch);

  const Find find_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Watch> watches_;
  std::uint64_t lastId_ = 0;
  std::uint64_t running_ = 0;  // the watch whose done is being called
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pondrix::serve
