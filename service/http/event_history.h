// The recent events of every scale, kept so that a stream client that
// reconnects with Last-Event-ID gets what it missed, or is told that it is
// too old to be filled.
//
// Two kinds of stream read it. The stream of one scale keeps its ids as
// they always were, the scale's line sequence (a state event carries the
// sequence of the line before it, so two events can share an id); a resume
// from id N replays the scale's events from line N on, N included, so none
// is lost (those at N may come twice; each carries the whole reading). The
// stream of all scales (/v1/events) numbers every event of the service
// once, in the order they were published; a resume from N replays those
// after N.
//
// Thread safety: none; the server holds its registry lock around it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pondrix::serve {

struct StreamEvent {
  std::uint64_t id = 0;        // of the stream of all scales
  std::uint64_t sequence = 0;  // the scale's line sequence: the id of the scale's own stream
  std::string scale;
  const char* name = "reading";             // "reading" or "state"
  std::shared_ptr<const std::string> data;  // the event's JSON
};

struct Replay {
  bool gap = false;  // events were missed that are no longer kept
  std::string why;   // a sentence, when gap
  std::vector<StreamEvent> events;
};

class EventHistory {
 public:
  explicit EventHistory(std::size_t capacity) : capacity_(capacity) {}

  // Numbers the event and keeps it, dropping the oldest beyond capacity.
  const StreamEvent& add(const std::string& scale, bool state, std::uint64_t sequence,
                         std::shared_ptr<const std::string> data);
  // The id of the latest event of the stream of all scales; 0 before any.
  std::uint64_t lastId() const { return next_ - 1; }

  // For the stream of all scales: what follows lastEventId.
  Replay sinceId(std::uint64_t lastEventId) const;
  // For one scale's stream, whose line sequence is now at `current`.
  Replay sinceSequence(const std::string& scale, std::uint64_t lastSequence, std::uint64_t current) const;

 private:
  const std::size_t capacity_;
  std::deque<StreamEvent> events_;
  std::uint64_t next_ = 1;
  std::uint64_t droppedId_ = 0;  // the newest id no longer kept
  // Per scale, one more than the line sequence of its newest event no
  // longer kept (0: none dropped).
  std::map<std::string, std::uint64_t> droppedSequence_;
};

// The id a Last-Event-ID header gives, or none when absent or not a number.
std::optional<std::uint64_t> parseEventId(const std::optional<std::string>& header);

}  // namespace pondrix::serve
