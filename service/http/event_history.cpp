#include "service/http/event_history.h"

namespace pondrix::serve {
namespace {

constexpr std::size_t kMaxIdDigits = 19;

Replay gap(std::string why) {
  Replay replay;
  replay.gap = true;
  replay.why = std::move(why);
  return replay;
}

}  // namespace

const StreamEvent& EventHistory::add(const std::string& scale, bool state, std::uint64_t sequence,
                                     std::shared_ptr<const std::string> data) {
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
        "The stream's numbering has started again (the service restarted); the snapshots that follow "
        "are the state now.");
  }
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
        "The scale's line count has started again (the service restarted); the snapshot that follows "
        "is the state now.");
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

std::optional<std::uint64_t> parseEventId(const std::optional<std::string>& header) {
  if (!header || header->empty() || header->size() > kMaxIdDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : *header) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace pondrix::serve
