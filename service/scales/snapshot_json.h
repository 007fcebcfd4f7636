// The JSON form of a scale's reading and state, shared by every publisher
// so that HTTP, the stream and any later one use the same field names.
#pragma once

#include <nlohmann/json.hpp>

#include "service/scales/scale_source.h"

namespace pondrix::serve {

// {"net", "tare", "net_text", "tare_text", "unit", "decimals", "zero",
//  "tared", "stable", "under_range", "over_range", "state", "sequence",
//  "age_ms"}; net and tare are null before the first weight line, net also
// while out of range (net_text then says which way). The scale's texts
// are made safe as json_text.h says.
nlohmann::json snapshotJson(const Snapshot& snapshot);

// A stream or publish event: {"scale", "kind": "reading"|"state",
// "previous" (state events), "reading": snapshotJson}.
nlohmann::json eventJson(const std::string& scale, const ScaleEvent& event);

}  // namespace pondrix::serve
