// The texts of a Server-Sent Events stream: each event as the stream sends
// it, the snapshot a stream begins with, and the note of a gap too old to
// fill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/http/event_history.h"
#include "service/scales/scale_hub.h"

namespace pondrix::serve {

// How long a client waits before it reconnects, sent at the stream's start.
constexpr int kStreamRetryMs = 2000;

// One event; the id is the one the client resumes from.
std::string sseText(const char* name, std::uint64_t id, const std::string& data);

// One scale's stream numbers by the scale's line sequence, the stream of
// all scales by the service's own count (see event_history.h).
std::string sseEvent(const StreamEvent& event, bool allScales);

// The scale's reading now, under id (or its line sequence when none).
std::string snapshotEvent(ScaleHub& hub, const std::string& scale, std::optional<std::uint64_t> id);

// Events after lastEventId were lost: why, under id.
std::string gapEvent(std::uint64_t lastEventId, const std::string& why, std::uint64_t id);

}  // namespace pondrix::serve
