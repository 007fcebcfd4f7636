/*
 * Settles watched commands on one thread. watch stores an entry in watches_ and wakes run, which
 * copies the due or expired entries and passes them to settle without the lock; settle asks the
 * scale's source and either leaves the entry for a later event or erases it and calls done. mutex_
 * guards watches_, running_ and stopping_, and changed_ wakes both run and a waiting cancel, hence
 * notify_all.
 */
#include "service/scales/confirmation_watcher.h"

#include <vector>

#include "pondrix_session.h"
#include "service/scales/fault_log.h"

namespace pondrix::serve {

// thread_ is declared last, so every member run uses exists before the thread starts.
ConfirmationWatcher::ConfirmationWatcher(Find find) : find_(std::move(find)), thread_([this] { run(); }) {}

ConfirmationWatcher::~ConfirmationWatcher() { stop(); }

void ConfirmationWatcher::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // A round in progress holds copies, but settle finds their ids gone and skips done.
    watches_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::uint64_t ConfirmationWatcher::watch(const std::string& scale, std::uint64_t ticket,
                                         std::chrono::milliseconds within, Done done) {
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = ++lastId_;
    // Due from the start, since the outcome may be decided before the watch is stored.
    watches_[id] = Watch{scale, ticket, Clock::now() + within, std::move(done), true};
  }
  changed_.notify_all();
  return id;
}

void ConfirmationWatcher::cancel(std::uint64_t id) {
  std::unique_lock<std::mutex> lock(mutex_);
  watches_.erase(id);
  if (thread_.get_id() == std::this_thread::get_id()) return;
  changed_.wait(lock, [&] { return running_ != id; });
}

void ConfirmationWatcher::scaleEvent(const std::string& scale) {
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, watch] : watches_) {
      if (watch.scale != scale) continue;
      watch.due = true;
      any = true;
    }
  }
  if (any) changed_.notify_all();
}

// Each round takes the due watches and those past their deadline, asks
// about each outside the lock, and settles the decided ones.
void ConfirmationWatcher::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<std::uint64_t, Watch>> ready;
    Clock::time_point next = now + std::chrono::hours(1);
    for (auto& [id, watch] : watches_) {
      if (watch.due || watch.deadline <= now) {
        ready.emplace_back(id, watch);
        // Cleared before asking, so an event arriving during settle marks it again for the next
        // round.
        watch.due = false;
      }
      next = std::min(next, watch.deadline);
    }
    if (ready.empty()) {
      if (watches_.empty()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, next);
      }
      continue;
    }
    lock.unlock();
    for (const auto& [id, watch] : ready) settle(id, watch);
    lock.lock();
  }
}

// Called without the lock. True when the watch was settled.
bool ConfirmationWatcher::settle(std::uint64_t id, const Watch& watch) {
  ScaleSource* source = find_(watch.scale);
  CommandResult result;
  if (source) {
    result = source->outcomeOf(watch.ticket);
  } else {
    result.error = PONDRIX_ERR_CLOSED;
  }
  if (client::stillOpen(result) && Clock::now() < watch.deadline) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (watches_.erase(id) == 0) return false;  // cancelled meanwhile
    // Set under the same lock as the erase, so cancel either removes the watch first or sees it
    // running and waits.
    running_ = id;
  }
  try {
    watch.done(result);
  } catch (...) {
    reportFault("a command's confirmation", currentFault());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = 0;
  }
  changed_.notify_all();
  return true;
}

}  // namespace pondrix::serve
