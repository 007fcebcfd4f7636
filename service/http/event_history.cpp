/*
 * Keeps recent stream events and works out what a reconnecting client missed. add numbers each
 * event and, at capacity, drops the oldest while recording what was lost. parseEventId turns the
 * client's last id into a ResumePoint, and since answers it with the missed events or with a gap
 * that says why they cannot be given. The marks left by add are what tell a complete replay from a
 * gap.
 */
#include "service/http/event_history.h"

#include <chrono>
#include <random>

#include "client/json_text.h"

namespace pondrix::serve {
namespace {

// The largest 19-digit number is below 2^64, so number cannot overflow on text that digits
// accepted.
constexpr std::size_t kMaxIdDigits = 19;
constexpr std::size_t kMaxRunLength = 16;
constexpr std::size_t kMaxGivenId = 64;  // of a foreign id, echoed in the gap event
constexpr int kRunLength = 8;            // base 36: about 41 bits

bool digits(const std::string& text) {
  return !text.empty() && text.size() <= kMaxIdDigits &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

bool runText(const std::string& text) {
  return !text.empty() && text.size() <= kMaxRunLength &&
         text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

std::uint64_t number(const std::string& text) {
  std::uint64_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// splitmix64's finaliser: the seed's bits spread over the whole word.
std::uint64_t mix(std::uint64_t value) {
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

Replay gap(std::string why) {
  Replay replay;
  replay.gap = true;
  replay.why = std::move(why);
  return replay;
}

}  // namespace

const StreamEvent& EventHistory::add(const std::string& scale, bool state, std::uint64_t sequence,
                                     std::shared_ptr<const std::string> data) {
  // Capacity 0 means no limit. The marks are taken before pop_front, which ends the life of
  // oldest.
  if (capacity_ > 0 && events_.size() >= capacity_) {
    const StreamEvent& oldest = events_.front();
    droppedId_ = oldest.id;
    std::uint64_t& dropped = droppedSequence_[oldest.scale];
    dropped = std::max(dropped, oldest.sequence + 1);  // + 1: 0 is "none dropped"
    events_.pop_front();
  }
  events_.push_back(StreamEvent{next_++, sequence, scale, state ? "state" : "reading", std::move(data)});
  return events_.back();
}

Replay EventHistory::sinceId(std::uint64_t lastEventId) const {
  if (lastEventId > lastId()) {
    return gap(
        "The id is ahead of every event this run of the service sent; the snapshots that follow are the "
        "state now.");
  }
  // If 5 was dropped and 6 to 9 are kept, id 5 still replays 6 to 9, since nothing after it is
  // lost; id 4 is a gap, and id 9 replays nothing.
  if (lastEventId < droppedId_) {
    return gap("Events after " + std::to_string(lastEventId) +
               " are no longer kept; the snapshots that follow are the state now.");
  }
  Replay replay;
  for (const StreamEvent& event : events_) {
    if (event.id > lastEventId) replay.events.push_back(event);
  }
  return replay;
}

Replay EventHistory::sinceSequence(const std::string& scale, std::uint64_t lastSequence,
                                   std::uint64_t current) const {
  if (lastSequence > current) {
    return gap(
        "The id is ahead of the scale's lines in this run of the service; the snapshot that follows is "
        "the state now.");
  }
  const auto dropped = droppedSequence_.find(scale);
  if (dropped != droppedSequence_.end() && dropped->second > lastSequence) {
    return gap("Events after line " + std::to_string(lastSequence) +
               " are no longer kept; the snapshot that follows is the state now.");
  }
  Replay replay;
  for (const StreamEvent& event : events_) {
    if (event.scale == scale && event.sequence >= lastSequence) replay.events.push_back(event);
  }
  return replay;
}

std::string eventIdText(const std::string& run, std::uint64_t n) { return run + "-" + std::to_string(n); }

// The clock as well as the device: a random_device may be deterministic
// (older MinGW runtimes), and two runs never start at the same nanosecond.
std::string newRunId() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::uint64_t value = mix(now ^ (static_cast<std::uint64_t>(device()) << 32) ^ device());
  std::string run;
  for (int i = 0; i < kRunLength; ++i) {
    // Lowest digit first: a remainder of 10 gives "a", 35 gives "z".
    run += "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
    value /= 36;
  }
  return run;
}

Replay EventHistory::since(const ResumePoint& from, const std::string& scale, std::uint64_t current) const {
  switch (from.kind) {
    case ResumePoint::Kind::ThisRun:
      // The number's meaning depends on the stream: without a scale it is an event id across all
      // scales, with one it is that scale's line sequence, checked against current.
      return scale.empty() ? sinceId(from.number) : sinceSequence(scale, from.number, current);
    case ResumePoint::Kind::OtherRun:
      return gap(
          "The id is from another run of the service (it has restarted since); the snapshots that follow "
          "are the state now.");
    case ResumePoint::Kind::Malformed: break;
  }
  return gap("The id is not one this service sent; the snapshots that follow are the state now.");
}

std::optional<ResumePoint> parseEventId(const std::optional<std::string>& header, const std::string& run) {
  if (!header || header->empty()) return std::nullopt;
  ResumePoint point;
  // Cut first and made safe after, so a multibyte character split by the cut is handled too.
  point.given = client::utf8Safe(header->substr(0, kMaxGivenId));
  const std::size_t dash = header->rfind('-');
  if (dash == std::string::npos) {
    // A bare number such as "42" has no run to compare, so it counts as another run's and leads to
    // a gap.
    if (digits(*header)) point.kind = ResumePoint::Kind::OtherRun;
    return point;
  }
  const std::string prefix = header->substr(0, dash);
  const std::string count = header->substr(dash + 1);
  if (!runText(prefix) || !digits(count)) return point;
  // With run "k3f", the id "k3f-12" is this run's number 12, while "a9-12" is another run's, whose
  // number since ignores.
  point.kind = prefix == run ? ResumePoint::Kind::ThisRun : ResumePoint::Kind::OtherRun;
  point.number = number(count);
  return point;
}

}  // namespace pondrix::serve
