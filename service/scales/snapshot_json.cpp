/*
 * Builds the JSON objects for a scale's reading and for its events. An event nests the same
 * reading object that is built for a plain reading, so a field added there appears in both.
 */
#include "service/scales/snapshot_json.h"

#include "client/json_text.h"

namespace pondrix::serve {

const char* stateName(ScaleState state) {
  switch (state) {
    case ScaleState::Connecting: return "connecting";
    case ScaleState::Live: return "live";
    case ScaleState::Stale: return "stale";
    case ScaleState::Disconnected: return "disconnected";
    case ScaleState::Closed: return "closed";
  }
  // Reached only by a value outside the enumerators. With no default case above, a compiler can
  // still warn when a new state is not handled.
  return "closed";
}

nlohmann::json snapshotJson(const Snapshot& snapshot) {
  const bool inRange = snapshot.hasWeight && !snapshot.underRange && !snapshot.overRange;
  nlohmann::json json;
  // With a weight over range, net is null while tare keeps its number, since tare depends on
  // hasWeight alone.
  json["net"] = inRange ? nlohmann::json(snapshot.net) : nlohmann::json(nullptr);
  json["tare"] = snapshot.hasWeight ? nlohmann::json(snapshot.tare) : nlohmann::json(nullptr);
  // The JSON library's dump throws on invalid UTF-8 by default, so text from the scale is cleaned
  // before it is stored.
  json["net_text"] = utf8Safe(snapshot.netText);
  json["tare_text"] = utf8Safe(snapshot.tareText);
  json["unit"] = utf8Safe(snapshot.unit);
  json["decimals"] = snapshot.decimals;
  json["zero"] = snapshot.zero;
  json["tared"] = snapshot.tared;
  json["stable"] = snapshot.stable;
  json["under_range"] = snapshot.underRange;
  json["over_range"] = snapshot.overRange;
  json["state"] = stateName(snapshot.state);
  json["sequence"] = snapshot.sequence;
  json["age_ms"] = snapshot.ageMs;
  return json;
}

nlohmann::json eventJson(const std::string& scale, const ScaleEvent& event) {
  nlohmann::json json;
  json["scale"] = scale;
  json["kind"] = event.kind == EventKind::Reading ? "reading" : "state";
  if (event.kind == EventKind::State) json["previous"] = stateName(event.previous);
  json["reading"] = snapshotJson(event.snapshot);
  return json;
}

}  // namespace pondrix::serve
