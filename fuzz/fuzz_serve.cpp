// The service's request router and its JSON writers over arbitrary input:
// any request (method, target, Host, Origin, token, body) against a scale
// whose texts are any bytes. Nothing may throw; every JSON answer and
// payload must parse; no refused request may send the scale a command.
// Input: [flags][unit length, bytes][net text length, bytes][tare text
// length, bytes][the request: method, target, Host, Origin, Authorization
// and the body, each ended by '\n' (the body by the input's end)].
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/json_text.h"
#include "client/reading_json.h"
#include "fuzz_support.h"
#include "service/http/http_routes.h"
#include "service/mqtt/mqtt_messages.h"
#include "service/scales/event_json.h"
#include "service/scales/tests/fake_scale.h"

namespace {

using namespace pondrix::serve;
namespace client = pondrix::client;
using pondrix::fuzz::ByteCursor;
using pondrix::fuzz::escaped;

constexpr const char* kScale = "deck";
constexpr const char* kToken = "0123456789abcdef-fuzz";
constexpr std::size_t kMaxText = 24;

Reading snapshotFrom(ByteCursor& input, std::uint8_t flags) {
  Reading snapshot;
  snapshot.state = static_cast<ScaleState>(flags % 5);
  snapshot.hasWeight = (flags & 0x08) != 0;
  snapshot.stable = (flags & 0x10) != 0;
  snapshot.unit = input.bytes(input.byte() % kMaxText);
  snapshot.netText = input.bytes(input.byte() % kMaxText);
  snapshot.tareText = input.bytes(input.byte() % kMaxText);
  snapshot.sequence = flags;
  return snapshot;
}

std::string field(std::string& rest) {
  const std::size_t end = rest.find('\n');
  std::string text = rest.substr(0, end);
  rest = end == std::string::npos ? "" : rest.substr(end + 1);
  return text;
}

ApiRequest requestFrom(std::string rest) {
  ApiRequest request;
  request.method = field(rest);
  request.target = field(rest);
  std::string host = field(rest);
  if (!host.empty()) request.host = host;
  std::string origin = field(rest);
  if (!origin.empty()) request.origin = origin;
  std::string authorization = field(rest);
  if (authorization == "T") authorization = std::string("Bearer ") + kToken;
  if (!authorization.empty()) request.authorization = authorization;
  request.body = rest;
  return request;
}

bool parses(const std::string& json) { return !nlohmann::json::parse(json, nullptr, false).is_discarded(); }

void checkWriters(const Reading& snapshot) {
  const std::string unit = client::jsonText(client::readingJson(snapshot));
  PONDRIX_FUZZ_CHECK(parses(unit), escaped(unit));
  PONDRIX_FUZZ_CHECK(nlohmann::json::parse(unit)["unit"] == client::utf8Safe(snapshot.unit),
                     escaped(snapshot.unit));
  const std::string safe = client::utf8Safe(snapshot.unit);
  PONDRIX_FUZZ_CHECK(client::utf8Safe(safe) == safe, escaped(snapshot.unit));
  ScaleEvent event;
  event.snapshot = snapshot;
  PONDRIX_FUZZ_CHECK(parses(client::jsonText(eventJson(kScale, event))), escaped(snapshot.netText));
  for (const std::string& payload :
       {pondrix::mqtt::statePayload(kScale, "pondrix", snapshot, 1),
        pondrix::mqtt::readingPayload(kScale, snapshot), pondrix::mqtt::reconnectPayload(kScale, snapshot)}) {
    PONDRIX_FUZZ_CHECK(parses(payload), escaped(payload));
  }
  Reading weighed = snapshot;
  weighed.hasWeight = true;
  const std::string monitor = client::monitorJson(weighed).dump();
  PONDRIX_FUZZ_CHECK(parses(monitor), escaped(monitor));
}

void checkRoute(const Api& api, const ApiRequest& request, test::FakeScale& scale) {
  const std::size_t before = scale.sent().size();
  Route route = api.route(request);
  ApiResponse answer = route.answer;
  if (route.kind == Route::Kind::Blocking) answer = route.work();
  if (route.kind == Route::Kind::StableRead) {
    answer = api.stableAnswer(route.scale, scale.read(), false, route.timeout);
  }
  if (answer.contentType == "application/json" && !answer.body.empty()) {
    PONDRIX_FUZZ_CHECK(parses(answer.body), escaped(answer.body));
  }
  const bool refused = answer.status == 400 || answer.status == 401 || answer.status == 403 ||
                       answer.status == 404 || answer.status == 405;
  PONDRIX_FUZZ_CHECK(!refused || scale.sent().size() == before,
                     request.method + " " + escaped(request.target));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteCursor input(data, size);
  const std::uint8_t flags = input.byte();
  const Reading snapshot = snapshotFrom(input, flags);
  checkWriters(snapshot);

  ScaleHub hub;
  // The tests' scripted scale, showing the fuzzer's texts; a command shows
  // its effect at once, so no route waits.
  auto owned = std::make_unique<test::FakeScale>("/dev/fuzz");
  test::FakeScale& scale = *owned;
  scale.show(snapshot);
  scale.confirmEveryCommand();
  hub.add(kScale, std::move(owned));
  const std::optional<std::string> token =
      (flags & 0x20) != 0 ? std::optional<std::string>(kToken) : std::nullopt;
  const Api api(hub, AccessPolicy(token, {"http://till.local:8080"}, (flags & 0x40) == 0, {"till.local"}),
                [] { return ServerCounters{}; });
  const ApiRequest request = requestFrom(input.bytes(input.remaining()));
  checkRoute(api, request, scale);

  // The body as an MQTT command payload, under the request's method as its name.
  const auto command = pondrix::mqtt::parseCommand(request.method, request.body, true, 1700000000000);
  if (const auto* refusal = std::get_if<pondrix::mqtt::CommandRefusal>(&command)) {
    PONDRIX_FUZZ_CHECK(parses(pondrix::mqtt::refusalPayload(kScale, request.method, *refusal)),
                       escaped(request.body));
  }
  return 0;
}
