// The texts of a Server-Sent Events stream: each event as the stream sends
// it, the snapshot a stream begins with, and the note of a gap too old to
// fill. Ids are RUN-N (see event_history.h).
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
std::string sseText(const char* name, const std::string& id, const std::string& data);

// One scale's stream numbers by the scale's line sequence, the stream of
// all scales by the service's own count (see event_history.h).
std::string sseEvent(const StreamEvent& event, bool allScales, const std::string& run);

// The scale's reading now, under number n of this run (or its line
// sequence when none).
std::string snapshotEvent(ScaleHub& hub, const std::string& scale, const std::string& run,
                          std::optional<std::uint64_t> n);

// Events after the client's last id were lost: why, under number n.
std::string gapEvent(const ResumePoint& from, const std::string& why, const std::string& run,
                     std::uint64_t n);

}  // namespace pondrix::serve
