// The recent events of every scale, kept so that a stream client that
// reconnects with Last-Event-ID gets what it missed, or is told that it is
// too old to be filled.
//
// Every id is RUN-N: RUN tells this run of the service from every other
// (it is drawn at start), so that an id from before a restart is never
// taken for one of this run's, however far the new numbers have come.
// Two kinds of stream read it. The stream of one scale numbers N by the
// scale's line sequence (a state event carries the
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

// Where a resuming client left off, as its Last-Event-ID says.
struct ResumePoint {
  enum class Kind { ThisRun, OtherRun, Malformed };
  Kind kind = Kind::Malformed;
  std::uint64_t number = 0;  // N, of this run
  std::string given;         // the header as sent (bounded, UTF-8), for the gap event
};

struct Replay {
  bool gap = false;  // events were missed that are no longer kept
  std::string why;   // a sentence, when gap
  std::vector<StreamEvent> events;
};

class EventHistory {
 public:
  // run: this run's id (newRunId()); tests give their own.
  EventHistory(std::size_t capacity, std::string run) : capacity_(capacity), run_(std::move(run)) {}

  const std::string& run() const { return run_; }

  // Numbers the event and keeps it, dropping the oldest beyond capacity.
  const StreamEvent& add(const std::string& scale, bool state, std::uint64_t sequence,
                         std::shared_ptr<const std::string> data);
  // The id of the latest event of the stream of all scales; 0 before any.
  std::uint64_t lastId() const { return next_ - 1; }

  // For the stream of all scales: what follows lastEventId.
  Replay sinceId(std::uint64_t lastEventId) const;
  // For one scale's stream, whose line sequence is now at `current`.
  Replay sinceSequence(const std::string& scale, std::uint64_t lastSequence, std::uint64_t current) const;
  // Either of the two for this run's id (scale "" for the stream of all
  // scales); a gap for another run's id or one that is none of ours.
  Replay since(const ResumePoint& from, const std::string& scale, std::uint64_t current) const;

 private:
  const std::size_t capacity_;
  const std::string run_;
  std::deque<StreamEvent> events_;
  std::uint64_t next_ = 1;
  std::uint64_t droppedId_ = 0;  // the newest id no longer kept
  // Per scale, one more than the line sequence of its newest event no
  // longer kept (0: none dropped).
  std::map<std::string, std::uint64_t> droppedSequence_;
};

// The id of number n in a run: "RUN-n".
std::string eventIdText(const std::string& run, std::uint64_t n);

// A run id: random and time-based, a few lowercase letters and digits.
std::string newRunId();

// What a Last-Event-ID header says against this run; none when absent or
// empty. A bare number is an id of a version that had no run: another run.
std::optional<ResumePoint> parseEventId(const std::optional<std::string>& header, const std::string& run);

}  // namespace pondrix::serve
