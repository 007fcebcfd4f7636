/*
 * Sorts clients by scale into stream lists and waiter lists, and carries each scale event to them.
 * Under mutex_ an event enters the history, its text is pushed to the outlets listed for that
 * scale and for "", and the waiters are tested against their goals. What a client must do on its
 * strand is collected meanwhile and posted once the lock is free. Joining reads the history under
 * that same lock, so replay and live events meet without a hole or a repeat.
 */
#include "service/http/stream_registry.h"

#include <algorithm>

#include "client/json_text.h"
#include "service/http/event_stream.h"
#include "service/scales/event_json.h"

namespace pondrix::serve {

bool goalMet(WaitGoal goal, const Reading& snapshot) {
  if (goal == WaitGoal::Stable) return snapshot.stable;  // the library's stable is live-only
  // The state is checked too, so a ready reason in a reading that is not Live does not count.
  return snapshot.state == ScaleState::Live && snapshot.saleReason == PONDRIX_SALE_READY;
}

// With gone null, only entries whose client has died go. expired() asks this without taking a
// reference, which must not happen under mutex_.
void StreamRegistry::prune(std::vector<Waiter>& list, const StreamClient* gone) {
  list.erase(
      std::remove_if(list.begin(), list.end(),
                     [gone](const Waiter& entry) { return entry.client == gone || entry.target.expired(); }),
      list.end());
}

void StreamRegistry::prune(Registered& list, const StreamClient* gone) {
  list.erase(
      std::remove_if(list.begin(), list.end(),
                     [gone](const Stream& entry) { return entry.client == gone || entry.target.expired(); }),
      list.end());
}

// A scale whose list has emptied is still reported, with 0, because its key stays in streams_;
// onEvent creates the key even when nobody listens.
std::map<std::string, std::size_t> StreamRegistry::streamCounts() const {
  std::map<std::string, std::size_t> counts;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [scale, list] : streams_) {
    counts[scale] = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const Stream& entry) { return !entry.target.expired(); }));
  }
  return counts;
}

// Format once, send the one text to each client, and never wait for a
// client. The ids are given and the texts sent or queued under the lock,
// so every client gets them in id order whichever scale's thread comes
// first.
// The clients to tell are told after the lock is released: a reference
// taken under it could be a connection's last, whose destructor takes it.
void StreamRegistry::onEvent(const std::string& scale, const ScaleEvent& event) {
  // Built before the lock is taken, so that formatting holds up no other caller.
  auto data = std::make_shared<const std::string>(client::jsonText(eventJson(scale, event)));
  // Both lists outlive the locked block, so a last reference in them is dropped with mutex_ free
  // and the client's destructor can call remove.
  Needs needs;
  std::vector<std::shared_ptr<StreamClient>> met;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const StreamEvent& kept =
        history_.add(scale, event.kind == EventKind::State, event.snapshot.sequence, std::move(data));
    fanOut(kept, streams_[scale], false, needs);
    fanOut(kept, streams_[""], true, needs);
    // A waiter that is met stays listed until remove or a later prune takes it out.
    for (const Waiter& entry : waiters_[scale]) {
      if (!goalMet(entry.goal, event.snapshot)) continue;
      if (std::shared_ptr<StreamClient> target = entry.target.lock()) met.push_back(std::move(target));
    }
  }
  for (const auto& [target, need] : needs) target->postNeed(need);
  for (const std::shared_ptr<StreamClient>& target : met) target->postStable(event.snapshot);
}

// Only a client whose outlet needs its strand is locked, to be told.
void StreamRegistry::fanOut(const StreamEvent& event, const Registered& targets, bool allScales,
                            Needs& needs) const {
  if (targets.empty()) return;
  const auto text = std::make_shared<const std::string>(sseEvent(event, allScales, run_));
  for (const Stream& entry : targets) {
    // The entry shares the outlet, which can therefore outlive its client. A StreamSession that
    // dies after this check waits for the lock in its destructor's remove, so its socket stays
    // open during the push.
    if (entry.target.expired()) continue;
    const StreamOutlet::Need need = entry.outlet->push(text);
    if (need == StreamOutlet::Need::Nothing) continue;
    if (std::shared_ptr<StreamClient> target = entry.target.lock())
      needs.emplace_back(std::move(target), need);
  }
}

StreamOutlet::Need StreamRegistry::open(StreamOutlet& outlet, const StreamOutlet::Text& head) {
  std::lock_guard<std::mutex> lock(mutex_);
  return outlet.open(head);
}

// The keep-alive comes this way; under the lock it cannot run into a push from fanOut.
StreamOutlet::Need StreamRegistry::send(StreamOutlet& outlet, const StreamOutlet::Text& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  return outlet.push(text);
}

StreamOutlet::Need StreamRegistry::flush(StreamOutlet& outlet) {
  std::lock_guard<std::mutex> lock(mutex_);
  return outlet.flush();
}

// watchProgress compares two of these counts a writeTimeout apart: 4096 and again 4096 closes the
// stream, 4096 then 5000 arms the timer again, and nullopt ends the watch.
std::optional<std::uint64_t> StreamRegistry::backlogged(const StreamOutlet& outlet) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!outlet.waiting()) return std::nullopt;
  return outlet.taken();
}

// Registration and the look into the history share one lock. If lastId is 10, event 10 can only
// come from the history and event 11 only through the outlet.
StreamStart StreamRegistry::addStream(const std::string& scale, const std::shared_ptr<StreamClient>& client,
                                      const std::shared_ptr<StreamOutlet>& outlet,
                                      const std::optional<ResumePoint>& from, std::uint64_t current) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamStart start;
  Registered& list = streams_[scale];
  prune(list, nullptr);
  list.push_back(Stream{client.get(), client, outlet});
  start.lastId = history_.lastId();
  if (from) start.replay = history_.since(*from, scale, current);
  return start;
}

void StreamRegistry::addWaiter(const std::string& scale, const std::shared_ptr<StreamClient>& client,
                               WaitGoal goal) {
  std::lock_guard<std::mutex> lock(mutex_);
  prune(waiters_[scale], nullptr);
  waiters_[scale].push_back(Waiter{client.get(), client, goal});
}

// The pointer is only compared, never followed, so a destructor may pass itself. A second call, as
// from close and then the destructor, finds nothing.
void StreamRegistry::remove(const StreamClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name, list] : streams_) prune(list, client);
  for (auto& [name, list] : waiters_) prune(list, client);
}

}  // namespace pondrix::serve
