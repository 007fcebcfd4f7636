/*
 * Builds the object from the event alone, without asking the source, so the reading is the event's
 * own snapshot rather than a later one.
 */
#include "service/scales/event_json.h"

#include "client/reading_json.h"

namespace pondrix::serve {

nlohmann::json eventJson(const std::string& scale, const ScaleEvent& event) {
  nlohmann::json json;
  json["scale"] = scale;
  json["kind"] = event.kind == EventKind::Reading ? "reading" : "state";
  if (event.kind == EventKind::State) json["previous"] = stateName(event.previous);
  json["reading"] = client::readingJson(event.snapshot);
  return json;
}

}  // namespace pondrix::serve
