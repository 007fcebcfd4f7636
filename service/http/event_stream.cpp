/*
 * Builds the text blocks of a Server-Sent Events stream: stored events, snapshots and gap notes
 * all pass through one formatter, so each block has an id, an event name and a data line.
 */
#include "service/http/event_stream.h"

#include "client/json_text.h"
#include "service/scales/event_json.h"

namespace pondrix::serve {

std::string sseText(const char* name, const std::string& id, const std::string& data) {
  // The empty line at the end makes the client dispatch the event; data must hold no line break,
  // as only its first line gets the prefix.
  return "id: " + id + "\nevent: " + name + "\ndata: " + data + "\n\n";
}

std::string sseEvent(const StreamEvent& event, bool allScales, const std::string& run) {
  return sseText(event.name, eventIdText(run, allScales ? event.id : event.sequence), *event.data);
}

std::string snapshotEvent(ScaleHub& hub, const std::string& scale, const std::string& run,
                          std::optional<std::uint64_t> n) {
  ScaleEvent first;
  first.snapshot = hub.find(scale)->read();
  // A snapshot reports no change of state, so the previous state is the one just read.
  first.previous = first.snapshot.state;
  return sseText("snapshot", eventIdText(run, n.value_or(first.snapshot.sequence)),
                 client::jsonText(eventJson(scale, first)));
}

std::string gapEvent(const ResumePoint& from, const std::string& why, const std::string& run,
                     std::uint64_t n) {
  return sseText("gap", eventIdText(run, n),
                 client::jsonText(nlohmann::json{{"last_event_id", from.given}, {"reason", why}}));
}

}  // namespace pondrix::serve
