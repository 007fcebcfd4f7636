// What each family's requests do to the scale, as the record's action
// lines show it: the evidence a recognition sweep is judged by.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/event_record.h"
#include "sim/family_dialect.h"
#include "sim/load_scenario.h"
#include "sim/wire_session.h"

namespace pondrix::sim {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr double kNow = 10.0;

// Each action as "what" or "what (declined)", in order. The scale holds a
// settled 0.2 kg with a 1 kg tare, so that every command can act.
std::vector<std::string> actionsOf(std::string_view protocol, std::string_view sent) {
  ScaleConfig config;
  config.decimals = 2;
  config.capacity = 30;
  config.tare = 1.0;
  ScaleModel model(config);
  model.setLoad(0.2, 0.0);
  model.setLoad(0.2, kNow);
  const std::unique_ptr<Dialect> dialect = makeDialect(protocol, DialectConfig{});
  DialectOutput out;
  dialect->receive(sent, model, kNow, out);
  dialect->tick(model, kNow, out);
  std::vector<std::string> actions;
  for (const Action& action : out.actions)
    actions.push_back(action.what + (action.done ? "" : " (declined)"));
  return actions;
}

TEST(FamilyActions, RequestsThatActAreRecordedAndReadsAreNot) {
  const struct {
    const char* protocol;
    std::string sent;
    std::vector<std::string> actions;
  } cases[] = {
      {"8217", "W", {}},
      {"8217", "Z", {"zero"}},
      {"8217", "T", {"tare"}},
      {"8217", "C", {"clear-tare"}},
      // The A&D model-name request holds a T: it tares an 8217 scale.
      {"8217", "?TN\r\n", {"tare"}},
      {"8217", "EabZF", {"echo-on", "zero", "echo-off"}},
      {"sma", "\nW\r", {}},
      {"sma", "\nZ\r", {"zero"}},
      {"sma", "\nT     0.500\r", {"preset-tare"}},
      {"sma", "\nC\r", {"clear-tare"}},
      {"sma", "\nR\r\x1b", {"stream", "stream-off"}},
      {"sma", "Z\r", {}},
      {"nci", "S\r", {}},
      {"nci", "T\r", {"tare"}},
      {"nci", "\nZ\r", {"zero"}},
      {"mt-sics", "I4\r\n", {}},
      {"mt-sics", "ZI\r\n", {"zero"}},
      {"mt-sics", "TI\r\n", {"tare"}},
      {"mt-sics", "TAC\r\n", {"clear-tare"}},
      {"mt-sics", "SIR\r\n@\r\n", {"stream", "stream-off", "reset", "clear-tare"}},
      {"ad", "?SN\r\n", {}},
      {"ad", "R\r\n", {"zero"}},
      {"ad", "PT:0.50 kg\r\n", {"preset-tare"}},
      {"ad", "PT:0\r\n", {"clear-tare"}},
      {"ad", "SIR\r\nC\r\n", {"stream", "stream-off"}},
      {"indicator", "Z\r\nT\r\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(actionsOf(c.protocol, c.sent), ElementsAreArray(c.actions)) << c.protocol << " " << c.sent;
  }
}

TEST(FamilyActions, DeclinedAttemptsAreRecordedToo) {
  // 25 kg is far outside the zero range, and SMA's Z waits no longer on a
  // settled scale.
  ScaleModel model(ScaleConfig{});
  model.setLoad(25, 0.0);
  model.setLoad(25, kNow);
  const std::unique_ptr<Dialect> dialect = makeDialect("8217", DialectConfig{});
  DialectOutput out;
  dialect->receive("Z", model, kNow, out);
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(out.actions[0].what, "zero");
  EXPECT_FALSE(out.actions[0].done);
}

// The read-only probes a recognition sweep may send, each to every family:
// only the 8217 echo test changes a mode, and it leaves it as it found it.
TEST(FamilyActions, SafeProbesActOnNoFamily) {
  const std::vector<std::string> probes = {"I4\r\n", "I1\r\n", "Q\r\n",  "\nW\r",   "\nA\r",
                                           "S\r",    "W\r",    "SI\r\n", "?SN\r\n", "S14\r"};
  for (const std::string_view protocol : protocolNames()) {
    if (protocol == "pondrix") continue;
    for (const std::string& probe : probes) {
      EXPECT_THAT(actionsOf(protocol, probe), IsEmpty()) << protocol << " " << probe;
    }
    const std::vector<std::string> echo = actionsOf(protocol, "Eab12F");
    if (protocol == "8217") {
      EXPECT_THAT(echo, ElementsAreArray({"echo-on", "echo-off"}));
    } else {
      EXPECT_THAT(echo, IsEmpty()) << protocol;
    }
  }
}

class SteadyLoad : public LoadScenario {
 public:
  double loadAt(double) override { return 0.1; }
};

std::vector<nlohmann::json> recordOf(const std::string& protocol, std::string_view sent) {
  std::ostringstream text;
  EventRecord record(&text);
  std::ostringstream diagnostics;
  SessionConfig config;
  config.protocol = protocol;
  WireSession session(config, std::make_unique<SteadyLoad>(), record, diagnostics);
  session.nextWeight(0.0);
  session.receive(sent, kNow, "wire bytes");
  std::vector<nlohmann::json> events;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  return events;
}

// One line for the bytes read, one per request, one per action: a reader
// finds what acted by the "action" key alone, whatever the family.
TEST(FamilyActions, TheRecordHasALinePerReadRequestAndAction) {
  const struct {
    const char* protocol;
    std::string sent;
    const char* command;
    const char* action;
  } cases[] = {
      {"8217", "Z", "Z", "zero"},
      {"pondrix", "T3\r\n", "tare", "tare"},
      {"mt-sics", "I4\r\n", "I4", nullptr},
  };
  for (const auto& c : cases) {
    const std::vector<nlohmann::json> events = recordOf(c.protocol, c.sent);
    ASSERT_GE(events.size(), 2u) << c.protocol;
    EXPECT_EQ(textAsBytes(events[0]["read"].get<std::string>()), c.sent) << c.protocol;
    EXPECT_EQ(events[0]["wire"], "wire bytes") << c.protocol;
    EXPECT_EQ(events[1]["command"], c.command) << c.protocol;
    EXPECT_EQ(events[1]["accepted"], true) << c.protocol;
    std::vector<nlohmann::json> actions;
    for (const nlohmann::json& event : events) {
      if (event.contains("action")) actions.push_back(event);
    }
    if (!c.action) {
      EXPECT_THAT(actions, IsEmpty()) << c.protocol;
      continue;
    }
    ASSERT_EQ(actions.size(), 1u) << c.protocol;
    EXPECT_EQ(actions[0]["action"], c.action) << c.protocol;
    EXPECT_EQ(actions[0]["done"], true) << c.protocol;
    EXPECT_EQ(textAsBytes(actions[0]["request"].get<std::string>()), c.sent) << c.protocol;
  }
}

// Noise in front of a family's answers never starts with a byte its
// frames, or another family's, may start with.
TEST(FamilyActions, NoiseNeverLooksLikeTheStartOfAFrame) {
  EventRecord record(nullptr);
  std::ostringstream diagnostics;
  SessionConfig config;
  config.protocol = "8217";
  config.faults.noise = 1.0;
  config.seed = 9;
  WireSession session(config, std::make_unique<SteadyLoad>(), record, diagnostics);
  std::size_t noises = 0;
  for (int i = 0; i < 200; ++i) {
    for (const Outgoing& out : session.receive("W", kNow + i)) {
      if (out.emission.kind != EmissionKind::Noise) continue;
      ++noises;
      const auto first = static_cast<unsigned char>(out.emission.bytes.front());
      EXPECT_FALSE(first >= 0x20 && first < 0x7F) << static_cast<int>(first);
      EXPECT_NE(first, 0x02);
      EXPECT_NE(first, 0x06);
    }
  }
  EXPECT_EQ(noises, 200u);
}

}  // namespace
}  // namespace pondrix::sim
