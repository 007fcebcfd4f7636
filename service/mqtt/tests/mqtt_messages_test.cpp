/*
 * Parses incoming command topics and payloads, and builds the JSON text of outgoing states,
 * readings, replies and events, all without a broker. On the way in, parseCommandTopic yields a
 * scale and a command name, and parseCommand judges name and payload to give either a
 * CommandRequest or a CommandRefusal. On the way out, each payload is parsed back before it is
 * checked, so key order and spacing do not matter. readingChanged stands apart and compares two
 * readings. The current time is always an argument, which keeps the results repeatable.
 */
#include "service/mqtt/mqtt_messages.h"

#include <gtest/gtest.h>

#include "pondrix_session.h"

namespace pondrix::mqtt {
namespace {

using serve::Command;

// A fixed present lets the age limits be tested to the millisecond.
constexpr std::int64_t kNowMs = 1700000000000;

TEST(MqttMessagesTest, CommandTopicsOnlyUnderThePrefix) {
  const Topics topics("pondrix/gate-3");
  // The prefix must match by whole levels: pondrix/gate-33 starts with the same characters as
  // pondrix/gate-3 but is not under it. Exactly three levels must follow, namely the scale, the
  // word command and a name that is not empty.
  const struct {
    const char* topic;
    const char* scale;  // nullptr: not a command topic
    const char* name;
  } cases[] = {
      {"pondrix/gate-3/deck/command/tare", "deck", "tare"},
      {"pondrix/gate-3/deck_2/command/preset-tare", "deck_2", "preset-tare"},
      {"pondrix/gate-4/deck/command/tare", nullptr, nullptr},
      {"pondrix/gate-33/deck/command/tare", nullptr, nullptr},
      {"other/pondrix/gate-3/deck/command/tare", nullptr, nullptr},
      {"pondrix/gate-3/deck/command/tare/again", nullptr, nullptr},
      {"pondrix/gate-3/deck/command/", nullptr, nullptr},
      {"pondrix/gate-3/deck/reply/tare", nullptr, nullptr},
      {"pondrix/gate-3/de ck/command/tare", nullptr, nullptr},
      {"pondrix/gate-3/command/tare", nullptr, nullptr},
      {"pondrix/gate-3", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<CommandTopic> parsed = parseCommandTopic(topics, c.topic);
    // The null pointers in these rows must not reach the comparisons below, since comparing a
    // std::string with a null pointer is undefined.
    if (!c.scale) {
      EXPECT_FALSE(parsed) << c.topic;
      continue;
    }
    // Stops the test here, because an empty optional must not be dereferenced.
    ASSERT_TRUE(parsed) << c.topic;
    EXPECT_EQ(parsed->scale, c.scale);
    EXPECT_EQ(parsed->name, c.name);
  }
  // Each plus sign matches exactly one level, so the subscription has the same shape that
  // parseCommandTopic accepts.
  EXPECT_EQ(topics.commandFilter(), "pondrix/gate-3/+/command/+");
  EXPECT_EQ(topics.reply("deck", "tare"), "pondrix/gate-3/deck/reply/tare");
}

TEST(MqttMessagesTest, CommandsAndTheirRefusals) {
  // An empty or blank payload counts as no fields, but any other payload must be a JSON object.
  // Stamps up to 5000 ms from kNowMs pass in both directions: 1699999995000 is accepted and
  // 1699999994999 is stale, while 1700000005001 is a clock mismatch. The stamp must be a JSON
  // integer, so 1.7e12 is refused although its value is whole. The largest unsigned number must be
  // a clock mismatch; cast to a signed type it would become -1 and look stale.
  const struct {
    const char* name;
    const char* payload;
    bool allowCalibration;
    const char* error;  // "" when accepted
    // Compared only for accepted rows; in refused rows this and the value are fillers.
    Command command;
    double value;
  } cases[] = {
      {"zero", "", false, "", Command::Zero, 0},
      {"tare", " \n", false, "", Command::Tare, 0},
      {"tare", R"({"id": 7})", false, "", Command::Tare, 0},
      {"preset-tare", R"({"value": 1.25})", false, "", Command::PresetTare, 1.25},
      {"clear-tare", "", false, "", Command::ClearTare, 0},
      {"preset-tare", R"({"value": -1})", false, "invalid_value", Command::PresetTare, 0},
      {"preset-tare", R"({"value": "1"})", false, "invalid_value", Command::PresetTare, 0},
      {"preset-tare", "", false, "invalid_value", Command::PresetTare, 0},
      {"tare", "{", false, "malformed_json", Command::Tare, 0},
      {"tare", "[1]", false, "malformed_json", Command::Tare, 0},
      {"force-zero", "", false, "unknown_command", Command::Zero, 0},
      {"reboot", "", true, "unknown_command", Command::Zero, 0},
      {"calibrate", R"({"value": 5, "confirm": true})", false, "calibration_disabled", Command::Zero, 0},
      {"zero-point", "", false, "calibration_disabled", Command::Zero, 0},
      {"calibrate", R"({"value": 5, "confirm": true})", true, "", Command::Calibrate, 5},
      {"calibrate", R"({"value": 5})", true, "confirm_required", Command::Zero, 0},
      {"calibrate", R"({"value": 0, "confirm": true})", true, "invalid_value", Command::Zero, 0},
      {"zero-point", "", true, "", Command::ZeroPoint, 0},
      // Its own stamp, against kNowMs.
      {"tare", R"({"time_ms": 1700000000000})", false, "", Command::Tare, 0},
      {"tare", R"({"time_ms": 1699999995000})", false, "", Command::Tare, 0},
      {"tare", R"({"time_ms": 1699999994999})", false, "stale_command", Command::Tare, 0},
      {"tare", R"({"time_ms": 1699999000000})", false, "stale_command", Command::Tare, 0},
      {"preset-tare", R"({"value": 1, "time_ms": 1})", false, "stale_command", Command::Tare, 0},
      {"tare", R"({"time_ms": 1700000005000})", false, "", Command::Tare, 0},
      {"tare", R"({"time_ms": 1700000005001})", false, "clock_mismatch", Command::Tare, 0},
      {"tare", R"({"time_ms": "1700000000000"})", false, "invalid_time", Command::Tare, 0},
      {"tare", R"({"time_ms": 1.7e12})", false, "invalid_time", Command::Tare, 0},
      {"tare", R"({"confirm_within_ms": 3000})", false, "", Command::Tare, 0},
      {"tare", R"({"confirm_within_ms": 10001})", false, "invalid_timeout", Command::Tare, 0},
      {"tare", R"({"confirm_within_ms": -1})", false, "invalid_timeout", Command::Tare, 0},
      {"tare", R"({"confirm_within_ms": "3000"})", false, "invalid_timeout", Command::Tare, 0},
      // At the ends of the range: no time at all, and no overflow in the age.
      {"tare", R"({"time_ms": -9223372036854775808})", false, "stale_command", Command::Tare, 0},
      {"tare", R"({"time_ms": -9223372036854770000})", false, "stale_command", Command::Tare, 0},
      {"tare", R"({"time_ms": 9223372036854775807})", false, "clock_mismatch", Command::Tare, 0},
      {"tare", R"({"time_ms": 18446744073709551615})", false, "clock_mismatch", Command::Tare, 0},
      {"tare", R"({"time_ms": -1})", false, "stale_command", Command::Tare, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parseCommand(c.name, c.payload, c.allowCalibration, kNowMs);
    // Tests the first character, so an empty string marks an accepted command.
    if (*c.error) {
      ASSERT_TRUE(std::holds_alternative<CommandRefusal>(parsed)) << c.name << " " << c.payload;
      EXPECT_EQ(std::get<CommandRefusal>(parsed).error, c.error) << c.name << " " << c.payload;
      EXPECT_FALSE(std::get<CommandRefusal>(parsed).reason.empty());
      continue;
    }
    // std::get throws when the variant holds the other type, so the test stops with the payload in
    // its message instead.
    ASSERT_TRUE(std::holds_alternative<CommandRequest>(parsed)) << c.name << " " << c.payload;
    EXPECT_EQ(std::get<CommandRequest>(parsed).command, c.command) << c.name;
    EXPECT_EQ(std::get<CommandRequest>(parsed).value, c.value) << c.name;
  }
  // Blank payloads are otherwise accepted, so it is the length of 5000 that causes this refusal.
  EXPECT_TRUE(
      std::holds_alternative<CommandRefusal>(parseCommand("tare", std::string(5000, ' '), false, kNowMs)));
  // A refusal still carries the id, so the sender can match the answer to its command.
  const auto late = parseCommand("tare", R"({"id": "t-9", "time_ms": 1})", false, kNowMs);
  ASSERT_TRUE(std::holds_alternative<CommandRefusal>(late));
  EXPECT_EQ(std::get<CommandRefusal>(late).id, "t-9");
}

// The id keeps its JSON type, so the number 7 comes back as a number and not as text. Broken JSON,
// a payload that is not an object and a missing id all give null without throwing, so a refusal
// can be answered whatever arrived.
TEST(MqttMessagesTest, TheIdOfAnyPayloadForARefusal) {
  EXPECT_EQ(commandId(R"({"id": "r-1"})"), "r-1");
  EXPECT_EQ(commandId(R"({"id": 7, "value": 1})"), 7);
  EXPECT_TRUE(commandId("").is_null());
  EXPECT_TRUE(commandId("{").is_null());
  EXPECT_TRUE(commandId("[1]").is_null());
  EXPECT_TRUE(commandId(R"({"value": 1})").is_null());
}

TEST(MqttMessagesTest, PayloadsUseTheHttpFieldNames) {
  // Used by the rest of the test; sequence 42 shows later that a payload carries this very
  // reading.
  serve::Reading snapshot;
  snapshot.state = serve::ScaleState::Live;
  snapshot.hasWeight = true;
  snapshot.net = 1.5;
  snapshot.netText = "1.500";
  snapshot.unit = "kg";
  snapshot.sequence = 42;
  const nlohmann::json state = nlohmann::json::parse(statePayload("deck", "8217", snapshot, 1000));
  // Most of these fields are never set above, so they must be written even at their default
  // values.
  for (const char* key : {"net", "tare", "unit", "decimals", "zero", "tared", "stable", "under_range",
                          "over_range", "state", "sequence", "age_ms"}) {
    EXPECT_TRUE(state.contains(key)) << key;
  }
  EXPECT_EQ(state["state"], "live");
  EXPECT_EQ(state["scale"], "deck");
  EXPECT_EQ(state["time_ms"], 1000);
  EXPECT_EQ(state["protocol"], "8217");
  EXPECT_EQ(nlohmann::json::parse(readingPayload("deck", snapshot))["sequence"], 42);

  const nlohmann::json ok = nlohmann::json::parse(replyPayload("deck", "tare", "abc", PONDRIX_OK));
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["id"], "abc");
  // A null id is allowed, and a failed reply has both a short error word and a readable reason.
  const nlohmann::json stale =
      nlohmann::json::parse(replyPayload("deck", "tare", nullptr, PONDRIX_ERR_STALE));
  EXPECT_EQ(stale["ok"], false);
  EXPECT_EQ(stale["error"], "stale");
  EXPECT_FALSE(stale["reason"].get<std::string>().empty());

  // The word depends on error and outcome together: two rows share the outcome NOT_CONFIRMED, yet
  // one says not_confirmed and the other disconnected. A refused command has no confirmed field at
  // all, which differs from confirmed being false.
  const struct {
    int error;
    int outcome;
    const char* word;  // "" when ok
    bool hasConfirmed;
    bool confirmed;
  } outcomes[] = {
      {PONDRIX_OK, PONDRIX_OUTCOME_CONFIRMED, "", true, true},
      {PONDRIX_ERR_TIMEOUT, PONDRIX_OUTCOME_NOT_CONFIRMED, "not_confirmed", true, false},
      {PONDRIX_ERR_SUPERSEDED, PONDRIX_OUTCOME_SUPERSEDED, "superseded", true, false},
      {PONDRIX_ERR_DISCONNECTED, PONDRIX_OUTCOME_NOT_CONFIRMED, "disconnected", true, false},
      {PONDRIX_ERR_STALE, PONDRIX_OUTCOME_REFUSED, "stale", false, false},
  };
  for (const auto& c : outcomes) {
    const nlohmann::json reply = nlohmann::json::parse(confirmedReplyPayload(
        "deck", "tare", "t-1", client::CommandResult{c.error, c.outcome, snapshot, ""}));
    EXPECT_EQ(reply["ok"], c.error == PONDRIX_OK) << c.word;
    EXPECT_EQ(reply["id"], "t-1");
    // The fallback makes a missing error field equal to the empty word of the successful row.
    EXPECT_EQ(reply.value("error", ""), c.word);
    EXPECT_EQ(reply.contains("confirmed"), c.hasConfirmed) << c.word;
    if (c.hasConfirmed) {
      EXPECT_EQ(reply["confirmed"], c.confirmed) << c.word;
    }
    // The reading is attached whether the command succeeded or not.
    EXPECT_EQ(reply["reading"]["sequence"], 42);
  }

  // The scale's own words for a refusal reach the reply; an unsupported
  // command says nothing was sent.
  const nlohmann::json refused = nlohmann::json::parse(confirmedReplyPayload(
      "deck", "tare", "t-2",
      client::CommandResult{PONDRIX_ERR_SCALE_REFUSED, PONDRIX_OUTCOME_NOT_CONFIRMED, snapshot,
                            "The scale refused the command (it said: T I)."}));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "scale_refused");
  EXPECT_EQ(refused["confirmed"], false);
  EXPECT_EQ(refused["reason"], "The scale refused the command (it said: T I).");
  const nlohmann::json unsupported =
      nlohmann::json::parse(replyPayload("deck", "clear-tare", nullptr, PONDRIX_ERR_UNSUPPORTED));
  EXPECT_EQ(unsupported["error"], "unsupported");
  EXPECT_NE(unsupported["reason"].get<std::string>().find("nothing was sent"), std::string::npos);

  // A preset tare is filed under the general event tare, and the command field tells which kind it
  // was.
  const nlohmann::json event =
      nlohmann::json::parse(commandEventPayload("deck", Command::PresetTare, 2.5, PONDRIX_OK, snapshot));
  EXPECT_EQ(event["event"], "tare");
  EXPECT_EQ(event["command"], "preset-tare");
  EXPECT_EQ(event["value"], 2.5);
  EXPECT_EQ(nlohmann::json::parse(reconnectPayload("deck", snapshot))["event"], "reconnect");
  // The flag chooses between offline and online, and an offline status can be built with an empty
  // list of scales.
  EXPECT_EQ(nlohmann::json::parse(statusPayload("gate-3", false, {}))["status"], "offline");
  EXPECT_EQ(nlohmann::json::parse(statusPayload("gate-3", true, {"deck"}))["scales"][0], "deck");
}

TEST(MqttMessagesTest, PayloadsCarryAScaleTextThatIsNotUtf8AsReplacements) {
  serve::Reading snapshot;
  snapshot.state = serve::ScaleState::Live;
  snapshot.hasWeight = true;
  // The byte FF never occurs in UTF-8, and B9 and AB are continuation bytes with no lead byte.
  // Each bad byte becomes one replacement character, EF BF BD, so the unit turns into two of them.
  // By default the JSON library throws when it writes such text, which would lose the whole
  // payload.
  snapshot.netText = "1.0\xFF";
  snapshot.unit = "\xB9\xAB";
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD";
  // The first two payloads hold the fields at the top level and the other two nest them under
  // reading, so that part is picked out to let one loop check all four.
  const nlohmann::json payloads[] = {
      nlohmann::json::parse(statePayload("deck", "pondrix", snapshot, 1)),
      nlohmann::json::parse(readingPayload("deck", snapshot)),
      nlohmann::json::parse(reconnectPayload("deck", snapshot))["reading"],
      nlohmann::json::parse(commandEventPayload("deck", Command::Tare, 0, PONDRIX_OK, snapshot))["reading"],
  };
  for (const nlohmann::json& payload : payloads) {
    EXPECT_EQ(payload["unit"], replaced) << payload;
    EXPECT_EQ(payload["net_text"], "1.0\xEF\xBF\xBD") << payload;
  }
  // A command name from the broker is any bytes too.
  const CommandRefusal refusal{"unknown_command", "'\xB9' is none of them", nullptr};
  // With exceptions turned off, parse returns a discarded value for broken text, so this asks only
  // for valid JSON.
  EXPECT_FALSE(nlohmann::json::parse(refusalPayload("deck", "\xB9", refusal), nullptr, false).is_discarded());
}

// Sequence and age can move while the load rests, so counting them would make a repeated weight
// look new. Each copy below differs from the first reading in one respect, which ties the result
// to that field.
TEST(MqttMessagesTest, AChangeIsAnythingButSequenceAndAge) {
  serve::Reading before;
  before.netText = "1.000";
  serve::Reading same = before;
  same.sequence = 9;
  same.ageMs = 100;
  EXPECT_FALSE(readingChanged(before, same));
  serve::Reading heavier = before;
  // Only the text differs here; the numeric net weight is the same in both readings.
  heavier.netText = "1.001";
  EXPECT_TRUE(readingChanged(before, heavier));
  serve::Reading stable = before;
  stable.stable = true;
  EXPECT_TRUE(readingChanged(before, stable));
  serve::Reading stale = before;
  stale.state = serve::ScaleState::Stale;
  EXPECT_TRUE(readingChanged(before, stale));
}

}  // namespace
}  // namespace pondrix::mqtt

namespace pondrix::mqtt {
namespace {

TEST(MqttMessagesTest, ASaleTakenIsAnEventWithTheReadingTaken) {
  serve::Reading taken;
  taken.state = serve::ScaleState::Live;
  taken.hasWeight = true;
  taken.net = 1.25;
  taken.netText = "1.25";
  taken.unit = "kg";
  taken.stable = true;
  taken.sequence = 7;
  // The reason is a code in the reading but appears in the payload as the word ready, inside the
  // nested sale object.
  taken.saleReason = PONDRIX_SALE_READY;
  const nlohmann::json event = nlohmann::json::parse(salePayload("deck", taken));
  EXPECT_EQ(event["event"], "sale");
  EXPECT_EQ(event["scale"], "deck");
  EXPECT_EQ(event["reading"]["net"], 1.25);
  EXPECT_EQ(event["reading"]["sequence"], 7);
  EXPECT_EQ(event["reading"]["sale"]["reason"], "ready");
}

}  // namespace
}  // namespace pondrix::mqtt
