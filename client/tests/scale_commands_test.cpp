// The one command table: every name finds its command, and the value rules
// refuse what HTTP, MQTT and the tool refuse, with the same sentences.
#include "client/scale_commands.h"

#include <gtest/gtest.h>

#include <limits>

namespace pondrix::client {
namespace {

TEST(CommandTable, EveryNameFindsItsOwnCommand) {
  // Goes round from enum value to row to name and back, which would catch a duplicate name or a
  // row with the wrong command. The list is written by hand, so a new Command has to be added here
  // to be covered.
  for (const Command command : {Command::Zero, Command::ForceZero, Command::Tare, Command::PresetTare,
                                Command::Calibrate, Command::ZeroPoint, Command::ClearTare}) {
    const CommandInfo& info = commandInfo(command);
    // ASSERT ends the test on null, since the next line dereferences the result.
    ASSERT_NE(findCommand(info.name), nullptr) << info.name;
    EXPECT_EQ(findCommand(info.name)->command, command) << info.name;
  }
  // "Tare" is a label in the table, not a name, and "identify" has its own session function
  // instead of a row.
  for (const char* other : {"", "identify", "Tare", "tare ", "pretare"})
    EXPECT_EQ(findCommand(other), nullptr);
  EXPECT_TRUE(commandInfo(Command::PresetTare).takesValue);
  EXPECT_FALSE(commandInfo(Command::Tare).takesValue);
  // The two flags are independent: the zero point touches the calibration without taking a value,
  // and a preset tare is the reverse.
  EXPECT_TRUE(commandInfo(Command::ZeroPoint).calibration);
  EXPECT_FALSE(commandInfo(Command::PresetTare).calibration);
  EXPECT_STREQ(commandInfo(Command::ClearTare).name, "clear-tare");
  EXPECT_FALSE(commandInfo(Command::ClearTare).takesValue);
  EXPECT_FALSE(commandInfo(Command::ClearTare).calibration);
}

TEST(CommandTable, ValueRulesRefuseWithOneSentence) {
  // Calibrating with 5 and no confirmation is refused although 5 is in range, while a confirmed 0
  // gets as far as the range rule. The quoted "1.5" is refused, not converted.
  const struct {
    Command command;
    const char* body;
    const char* error;  // "" when the value is taken
    const char* reason;
  } cases[] = {
      {Command::PresetTare, R"({"value": 1.5})", "", ""},
      {Command::PresetTare, R"({"value": 0})", "", ""},
      {Command::PresetTare, R"({"value": -0.5})", "invalid_value", "A preset tare must be 0 or more."},
      {Command::PresetTare, R"({"value": "1.5"})", "invalid_value",
       "Send the value as a number: {\"value\": 1.5}."},
      {Command::PresetTare, R"({})", "invalid_value", "Send the value as a number: {\"value\": 1.5}."},
      {Command::Calibrate, R"({"value": 5, "confirm": true})", "", ""},
      {Command::Calibrate, R"({"value": 5})", "confirm_required",
       "Calibration changes the scale's span: send {\"value\": V, \"confirm\": true} with the test weight V "
       "on "
       "the platform."},
      {Command::Calibrate, R"({"value": 0, "confirm": true})", "invalid_value",
       "The calibration weight must be more than 0."},
  };
  for (const auto& entry : cases) {
    const auto value = valueOfBody(entry.command, nlohmann::json::parse(entry.body));
    // An empty error marks a body that must be taken, so there is no refusal to compare.
    if (entry.error[0] == '\0') {
      EXPECT_TRUE(std::holds_alternative<double>(value)) << entry.body;
      continue;
    }
    // std::get throws when the variant holds the other type, so the type is asserted first.
    ASSERT_TRUE(std::holds_alternative<ValueRefusal>(value)) << entry.body;
    EXPECT_EQ(std::get<ValueRefusal>(value).error, entry.error) << entry.body;
    EXPECT_EQ(std::get<ValueRefusal>(value).reason, entry.reason) << entry.body;
  }
  EXPECT_FALSE(checkValue(Command::PresetTare, 0));
  // min() is the smallest positive normal double, not the most negative one, so its negation lies
  // just below zero.
  EXPECT_TRUE(checkValue(Command::Calibrate, -std::numeric_limits<double>::min()));
}

}  // namespace
}  // namespace pondrix::client
