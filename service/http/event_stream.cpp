#include "service/http/event_stream.h"

#include "client/json_text.h"
#include "service/scales/event_json.h"

namespace pondrix::serve {

std::string sseText(const char* name, std::uint64_t id, const std::string& data) {
  return "id: " + std::to_string(id) + "\nevent: " + name + "\ndata: " + data + "\n\n";
}

std::string sseEvent(const StreamEvent& event, bool allScales) {
  return sseText(event.name, allScales ? event.id : event.sequence, *event.data);
}

std::string snapshotEvent(ScaleHub& hub, const std::string& scale, std::optional<std::uint64_t> id) {
  ScaleEvent first;
  first.snapshot = hub.find(scale)->read();
  first.previous = first.snapshot.state;
  return sseText("snapshot", id.value_or(first.snapshot.sequence), client::jsonText(eventJson(scale, first)));
}

std::string gapEvent(std::uint64_t lastEventId, const std::string& why, std::uint64_t id) {
  return sseText("gap", id,
                 client::jsonText(nlohmann::json{{"last_event_id", lastEventId}, {"reason", why}}));
}

}  // namespace pondrix::serve
