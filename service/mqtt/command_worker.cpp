/*
 * Runs posted work in order on one thread. The queue and the stop flag are shared under a mutex,
 * and the condition variable wakes run when either changes.
 */
#include "service/mqtt/command_worker.h"

#include "service/scales/fault_log.h"

namespace pondrix::mqtt {

// thread_ is declared last, so the mutex, queue and flag exist before run uses them.
CommandWorker::CommandWorker() : thread_([this] { run(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

bool CommandWorker::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || waiting_.size() >= kMaxWaiting) return false;
    waiting_.push_back(std::move(work));
  }
  changed_.notify_one();
  return true;
}

void CommandWorker::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      work = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // Runs without the lock, so post can queue more meanwhile.
    try {
      work();
    } catch (...) {
      // One failed command must not end the others.
      serve::reportFault("an MQTT command", serve::currentFault());
    }
  }
}

}  // namespace pondrix::mqtt
