// The JSON form of a scale's event, shared by every publisher so that
// HTTP, the stream and any later one use the same field names.
#pragma once

#include <nlohmann/json.hpp>

#include "service/scales/scale_source.h"

namespace pondrix::serve {

// A stream or publish event: {"scale", "kind": "reading"|"state",
// "previous" (state events), "reading": client::readingJson}.
nlohmann::json eventJson(const std::string& scale, const ScaleEvent& event);

}  // namespace pondrix::serve
