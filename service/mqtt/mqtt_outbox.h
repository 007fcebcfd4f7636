// What is waiting to go to the broker, per scale, in bounded queues.
//
// Producers (the scales' reader threads, the command worker) add; the MQTT
// thread takes what is due, as many as the broker link has room for. While
// the broker is away nothing piles up: readings are dropped, the states of
// a scale shrink to its latest (republished when the link is back) and
// events and replies keep only their newest few.
//
// Thread safety: every member may be called from any thread; none blocks
// beyond the outbox's own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/mqtt/mqtt_messages.h"
#include "service/scales/scale_source.h"

namespace pondrix::mqtt {

using Clock = std::chrono::steady_clock;

struct Message {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retain = false;
};

struct OutboxCounters {
  std::uint64_t droppedReadings = 0;
  std::uint64_t droppedEvents = 0;
  std::uint64_t droppedStates = 0;
};

class Outbox {
 public:
  static constexpr std::size_t kMaxReadings = 64;  // per scale
  static constexpr std::size_t kMaxStates = 64;    // per scale
  static constexpr std::size_t kMaxEvents = 32;    // per scale
  static constexpr std::size_t kMaxReplies = 64;
  // The retained state carries the last reading; it is refreshed with a
  // changed reading this often at most.
  static constexpr std::chrono::milliseconds kStateRefresh{1000};

  // readingRate: readings a second per scale at most; 0: every change.
  Outbox(Topics topics, double readingRate);

  void reading(const std::string& scale, const serve::Reading& snapshot, Clock::time_point now);
  void stateChange(const std::string& scale, const serve::ScaleEvent& event);
  void event(const std::string& scale, std::string payload);
  void reply(Message message);
  // The protocol a scale's state payloads name; "pondrix" until set.
  void setProtocol(const std::string& scale, std::string protocol);

  // Up to room messages due at now, states first. nextDue is when a held
  // back reading or refresh falls due (max() when none).
  std::vector<Message> take(Clock::time_point now, std::size_t room, Clock::time_point& nextDue);
  bool empty() const;

  // The broker link went away or came back.
  void setOnline(bool online);
  // Every scale's latest state, for a fresh link (the broker may have lost
  // its retained messages).
  void republishStates(const std::vector<std::pair<std::string, serve::Reading>>& now);

  OutboxCounters counters() const;

  // Wall-clock milliseconds for the state's "time_ms"; tests fix it.
  void setClock(std::int64_t (*nowMs)()) { nowMs_ = nowMs; }

 private:
  struct Lane {
    std::string protocol = "pondrix";
    std::deque<serve::Reading> states;
    std::optional<serve::Reading> lastReading;  // last one accepted
    std::deque<serve::Reading> readings;
    std::deque<std::string> events;
    bool refreshPending = false;
    bool statePublished = false;  // a refresh follows a state, never comes first
    Clock::time_point lastStateAt{};
    Clock::time_point nextReadingAt{};
  };

  Lane& lane(const std::string& scale);
  void takeLane(const std::string& scale, Lane& lane, Clock::time_point now, std::size_t room,
                std::vector<Message>& out, Clock::time_point& nextDue);
  void pushState(Lane& lane, const serve::Reading& snapshot);

  const Topics topics_;
  const std::chrono::nanoseconds readingGap_;  // 0: no limit
  std::int64_t (*nowMs_)();
  mutable std::mutex mutex_;
  std::map<std::string, Lane> lanes_;
  std::deque<Message> replies_;
  bool online_ = false;
  OutboxCounters counters_;
};

}  // namespace pondrix::mqtt
