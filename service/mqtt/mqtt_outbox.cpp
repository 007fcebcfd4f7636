/*
 * Holds outgoing messages in one lane per scale plus a common reply queue, all under a single
 * mutex. Producers add through reading, stateChange, event and reply; take removes what is due and
 * builds the state and reading payloads at that moment. The online flag starts false and governs
 * both sides: without a link take gives nothing, readings are counted as dropped and a lane keeps
 * one state. After a reconnect, setOnline(true) opens the queues and republishStates fills in the
 * current states.
 */
#include "service/mqtt/mqtt_outbox.h"

namespace pondrix::mqtt {
namespace {

// Readings go out this way: a lost one is replaced by the next change, and the retained state
// catches up as well.
constexpr int kQosAtMostOnce = 0;
constexpr int kQosAtLeastOnce = 1;

std::int64_t systemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The smallest time between two readings of a scale: a rate of 4 gives 250000000 ns. Zero or less
// gives no gap, which the other methods take as no limit.
std::chrono::nanoseconds gapOf(double rate) {
  if (rate <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate));
}

// Keeps a queue within its bound by dropping its oldest entries.
template <typename T>
std::uint64_t trim(std::deque<T>& queue, std::size_t limit) {
  // The count goes into the counters, so that each entry dropped for lack of space is accounted
  // for.
  std::uint64_t dropped = 0;
  while (queue.size() > limit) {
    queue.pop_front();
    ++dropped;
  }
  return dropped;
}

}  // namespace

Outbox::Outbox(Topics topics, double readingRate)
    : topics_(std::move(topics)), readingGap_(gapOf(readingRate)), nowMs_(&systemMs) {}

// Creates the lane at first use. The caller must hold mutex_.
Outbox::Lane& Outbox::lane(const std::string& scale) { return lanes_[scale]; }

// The caller must hold mutex_. Offline the limit is 1, so each new state pushes out the one before
// it.
void Outbox::pushState(Lane& lane, const serve::Reading& snapshot) {
  lane.states.push_back(snapshot);
  counters_.droppedStates += trim(lane.states, online_ ? kMaxStates : 1);
}

void Outbox::reading(const std::string& scale, const serve::Reading& snapshot, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Lane& entry = lane(scale);
  // Compared with the last reading accepted, which may still be queued or may have been dropped.
  if (entry.lastReading && !readingChanged(*entry.lastReading, snapshot)) return;
  entry.lastReading = snapshot;
  // Set even when the reading itself is dropped or overwritten later, so the retained state still
  // gets the new weight.
  entry.refreshPending = true;
  if (!online_) {
    ++counters_.droppedReadings;
    return;
  }
  // With a rate limit the queue holds one reading at most: of three changes within one gap, the
  // first two are counted as dropped and the third is sent.
  if (readingGap_.count() > 0) {
    counters_.droppedReadings += entry.readings.size();
    entry.readings.clear();  // the latest wins
    if (entry.nextReadingAt < now - readingGap_) entry.nextReadingAt = now;
  }
  entry.readings.push_back(snapshot);
  counters_.droppedReadings += trim(entry.readings, kMaxReadings);
}

void Outbox::stateChange(const std::string& scale, const serve::ScaleEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  Lane& entry = lane(scale);
  pushState(entry, event.snapshot);
  // The queued state already carries this snapshot, so a refresh would repeat it.
  entry.refreshPending = false;
  // A new state makes the next reading count as a change even when the
  // weight is the same as before the state went.
  entry.lastReading = event.snapshot;
  // A disconnected scale that is being closed has not come back, so it gives no reconnect event.
  if (event.previous == serve::ScaleState::Disconnected &&
      event.snapshot.state != serve::ScaleState::Closed) {
    entry.events.push_back(reconnectPayload(scale, event.snapshot));
    counters_.droppedEvents += trim(entry.events, kMaxEvents);
  }
}

void Outbox::event(const std::string& scale, std::string payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  Lane& entry = lane(scale);
  entry.events.push_back(std::move(payload));
  counters_.droppedEvents += trim(entry.events, kMaxEvents);
}

void Outbox::setProtocol(const std::string& scale, std::string protocol) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read when a state payload is built, so states already waiting get the new protocol too.
  lane(scale).protocol = std::move(protocol);
}

void Outbox::reply(Message message) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(message));
  // Replies have no counter of their own; dropped ones count as events.
  counters_.droppedEvents += trim(replies_, kMaxReplies);
}

// The caller must hold mutex_. room limits out as a whole, including what replies and earlier
// lanes put there. States go before events and readings, so a subscriber learns of a new state
// before the weights that follow it.
void Outbox::takeLane(const std::string& scale, Lane& entry, Clock::time_point now, std::size_t room,
                      std::vector<Message>& out, Clock::time_point& nextDue) {
  while (!entry.states.empty() && out.size() < room) {
    out.push_back({topics_.state(scale), statePayload(scale, entry.protocol, entry.states.front(), nowMs_()),
                   kQosAtLeastOnce, true});
    entry.states.pop_front();
    entry.lastStateAt = now;
    entry.statePublished = true;
  }
  while (!entry.events.empty() && out.size() < room) {
    out.push_back({topics_.event(scale), std::move(entry.events.front()), kQosAtLeastOnce, false});
    entry.events.pop_front();
  }
  while (!entry.readings.empty() && out.size() < room) {
    // A reading held back stays queued and its due time goes to nextDue, so the caller knows when
    // to ask again.
    if (readingGap_.count() > 0 && now < entry.nextReadingAt) {
      nextDue = std::min(nextDue, entry.nextReadingAt);
      break;
    }
    out.push_back(
        {topics_.reading(scale), readingPayload(scale, entry.readings.front()), kQosAtMostOnce, false});
    entry.readings.pop_front();
    // Counted from the moment of taking: with a gap of 250 ms, a reading taken at 1000 ms holds
    // the next until 1250 ms.
    entry.nextReadingAt = now + readingGap_;
  }
  // A state sent at 10.0 s and a changed reading at 10.3 s make a refresh due at 11.0 s. If there
  // is no room by then, refreshPending stays set for a later call.
  if (entry.refreshPending && entry.statePublished && entry.states.empty() && entry.lastReading) {
    const Clock::time_point due = entry.lastStateAt + kStateRefresh;
    if (now < due) {
      nextDue = std::min(nextDue, due);
    } else if (out.size() < room) {
      out.push_back({topics_.state(scale), statePayload(scale, entry.protocol, *entry.lastReading, nowMs_()),
                     kQosAtLeastOnce, true});
      entry.refreshPending = false;
      entry.lastStateAt = now;
    }
  }
}

// What is returned has left the queues, so the caller must send it. Replies go ahead of all lanes.
std::vector<Message> Outbox::take(Clock::time_point now, std::size_t room, Clock::time_point& nextDue) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextDue = Clock::time_point::max();
  std::vector<Message> out;
  if (!online_) return out;
  while (!replies_.empty() && out.size() < room) {
    out.push_back(std::move(replies_.front()));
    replies_.pop_front();
  }
  for (auto& [scale, entry] : lanes_) takeLane(scale, entry, now, room, out, nextDue);
  return out;
}

// A reading held back by the rate counts as waiting; a pending refresh does not.
bool Outbox::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!replies_.empty()) return false;
  for (const auto& [scale, entry] : lanes_) {
    if (!entry.states.empty() || !entry.events.empty() || !entry.readings.empty()) return false;
  }
  return true;
}

// Going offline discards the waiting readings and all but the newest state of each lane; events
// and replies stay for the next link.
void Outbox::setOnline(bool online) {
  std::lock_guard<std::mutex> lock(mutex_);
  online_ = online;
  if (online) return;
  for (auto& [scale, entry] : lanes_) {
    counters_.droppedReadings += entry.readings.size();
    entry.readings.clear();
    counters_.droppedStates += trim(entry.states, 1);
  }
}

void Outbox::republishStates(const std::vector<std::pair<std::string, serve::Reading>>& now) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [scale, snapshot] : now) {
    Lane& entry = lane(scale);
    // The snapshot given replaces whatever states were waiting, and these are not counted as
    // dropped.
    entry.states.clear();
    pushState(entry, snapshot);
    entry.refreshPending = false;
  }
}

OutboxCounters Outbox::counters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

}  // namespace pondrix::mqtt
