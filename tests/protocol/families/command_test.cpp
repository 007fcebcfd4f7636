// Each family's commands, poll request, framing and defaults.
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "protocol/families/family_list.h"

namespace pondrix {
namespace {

using Status = CommandBytes::Status;

// The test for unsupported commands walks this list, so a command added to the enum goes unchecked
// there until it is added here and the array size is raised.
constexpr std::array<ScaleCommand, 10> kAllCommands = {
    ScaleCommand::Zero,        ScaleCommand::ForceZero,  ScaleCommand::Tare,
    ScaleCommand::ClearTare,   ScaleCommand::PresetTare, ScaleCommand::ZeroPoint,
    ScaleCommand::Calibrate,   ScaleCommand::Identify,   ScaleCommand::RequestSettings,
    ScaleCommand::SendSettings};

// Builds the current reading a command is composed against: its unit and decimals decide how a
// preset tare is written. A unit longer than the field is cut to leave room for the terminator.
ReadingValues readingIn(const char* unit, int decimals) {
  ReadingValues now;
  std::strncpy(now.unit, unit, sizeof now.unit - 1);
  now.decimals = decimals;
  return now;
}

// One call and its expected outcome. The unit and decimals describe the reading at that moment;
// valueSent is the number as it stands in the bytes after rounding, and 0 when no value is sent.
struct CommandCase {
  const char* family;
  ScaleCommand command;
  double value;
  const char* unit;
  int decimals;
  Status status;
  std::string bytes;
  double valueSent;
};

// Every command a family has; any command not listed for a family must be
// Unsupported.
const std::vector<CommandCase>& supportedCommands() {
  // sma right-aligns the tare in 10 characters: 1.236 at 2 decimals becomes six spaces and 1.24,
  // while 123456789.000 needs 13 and is refused. Its -0.0001 rounds to zero and must lose the
  // minus sign. ad pads with zeros to 7 characters, sign included, so -1.5 becomes -001.50.
  // mt-sics and ad name the unit in the command and therefore refuse an empty one. 0.25 is an
  // exact tie at one decimal and goes to 0.2. ad clears the tare by presetting zero, so the 5.0
  // passed in is ignored.
  static const std::vector<CommandCase> cases = {
      {"sma", ScaleCommand::Zero, 0, "lb", 3, Status::Ok, "\nZ\r", 0},
      {"sma", ScaleCommand::Tare, 0, "lb", 3, Status::Ok, "\nT\r", 0},
      {"sma", ScaleCommand::ClearTare, 0, "lb", 3, Status::Ok, "\nC\r", 0},
      {"sma", ScaleCommand::Identify, 0, "lb", 3, Status::Ok, "\nA\r", 0},
      {"sma", ScaleCommand::PresetTare, 1.5, "kg", 3, Status::Ok, "\nT     1.500\r", 1.5},
      {"sma", ScaleCommand::PresetTare, 1.236, "kg", 2, Status::Ok, "\nT      1.24\r", 1.24},
      {"sma", ScaleCommand::PresetTare, -0.0001, "kg", 3, Status::Ok, "\nT     0.000\r", 0},
      {"sma", ScaleCommand::PresetTare, 123456789.0, "kg", 3, Status::ValueTooLong, "", 0},
      {"sma", ScaleCommand::PresetTare, std::nan(""), "kg", 3, Status::ValueTooLong, "", 0},
      {"nci", ScaleCommand::Zero, 0, "lb", 2, Status::Ok, "Z\r", 0},
      {"nci", ScaleCommand::Tare, 0, "lb", 2, Status::Ok, "T\r", 0},
      {"8217", ScaleCommand::Zero, 0, "", 3, Status::Ok, "Z", 0},
      {"8217", ScaleCommand::Tare, 0, "", 3, Status::Ok, "T", 0},
      {"8217", ScaleCommand::ClearTare, 0, "", 3, Status::Ok, "C", 0},
      {"mt-sics", ScaleCommand::Zero, 0, "g", 3, Status::Ok, "Z\r\n", 0},
      {"mt-sics", ScaleCommand::Tare, 0, "g", 3, Status::Ok, "T\r\n", 0},
      {"mt-sics", ScaleCommand::ClearTare, 0, "g", 3, Status::Ok, "TAC\r\n", 0},
      {"mt-sics", ScaleCommand::Identify, 0, "g", 3, Status::Ok, "I4\r\n", 0},
      {"mt-sics", ScaleCommand::PresetTare, 2.486, "g", 3, Status::Ok, "TA 2.486 g\r\n", 2.486},
      {"mt-sics", ScaleCommand::PresetTare, 0.25, "kg", 1, Status::Ok, "TA 0.2 kg\r\n", 0.2},
      {"mt-sics", ScaleCommand::PresetTare, 2.486, "", 3, Status::UnitUnknown, "", 0},
      {"mt-sics", ScaleCommand::PresetTare, 1e12, "g", 3, Status::ValueTooLong, "", 0},
      {"ad", ScaleCommand::Zero, 0, "g", 1, Status::Ok, "Z\r\n", 0},
      {"ad", ScaleCommand::Tare, 0, "g", 1, Status::Ok, "T\r\n", 0},
      {"ad", ScaleCommand::Identify, 0, "g", 1, Status::Ok, "?SN\r\n", 0},
      {"ad", ScaleCommand::PresetTare, 12.3, "g", 1, Status::Ok, "PT:00012.3 g\r\n", 12.3},
      {"ad", ScaleCommand::PresetTare, -1.5, "kg", 2, Status::Ok, "PT:-001.50 kg\r\n", -1.5},
      {"ad", ScaleCommand::PresetTare, 12.3, "", 1, Status::UnitUnknown, "", 0},
      {"ad", ScaleCommand::PresetTare, 1234567.0, "g", 1, Status::ValueTooLong, "", 0},
      {"ad", ScaleCommand::ClearTare, 5.0, "kg", 2, Status::Ok, "PT:0000.00 kg\r\n", 0},
  };
  return cases;
}

// Throws on an unknown name, so a misspelt row fails with that name in the message. The reference
// points into the family list and is valid only as long as that list is.
const ProtocolFacts& familyNamed(const std::string& name) {
  for (const ProtocolFacts& facts : familyProtocols()) {
    if (facts.name == name) return facts;
  }
  throw std::runtime_error("no family " + name);
}

TEST(FamilyCommands, GiveTheFamilysOwnBytesAndTheValueTheyCarry) {
  for (const CommandCase& c : supportedCommands()) {
    // PrintToString escapes control characters, so a failure shows \r and \n instead of breaking
    // the output.
    SCOPED_TRACE(std::string(c.family) + " " + testing::PrintToString(c.bytes));
    // A fresh protocol for each row keeps an earlier command from influencing a later one.
    const std::unique_ptr<ScaleProtocol> protocol = familyNamed(c.family).make();
    const CommandBytes got =
        protocol->command(c.command, c.value, readingIn(c.unit, c.decimals), SettingsRecord{});
    // Refused rows go through the same checks: they expect empty bytes and a sent value of 0
    // beside their status.
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_DOUBLE_EQ(got.valueSent, c.valueSent);
  }
}

TEST(FamilyCommands, WhatAFamilyLacksIsUnsupportedAndWritesNothing) {
  for (const ProtocolFacts& facts : familyProtocols()) {
    const std::unique_ptr<ScaleProtocol> protocol = facts.make();
    for (const ScaleCommand command : kAllCommands) {
      bool listed = false;
      // Family and command alone make a match, so a row that expects a refusal, such as
      // ValueTooLong, still marks the command as supported. indicator has no rows, so all ten
      // commands must be unsupported for it.
      for (const CommandCase& c : supportedCommands())
        listed |= facts.name == c.family && c.command == command;
      if (listed) continue;
      // 1.5 kg at 3 decimals is a value that sma, mt-sics and ad can all send, so neither the
      // number nor the unit gives a reason to refuse.
      const CommandBytes got = protocol->command(command, 1.5, readingIn("kg", 3), SettingsRecord{});
      EXPECT_EQ(got.status, Status::Unsupported) << facts.name << " " << static_cast<int>(command);
      EXPECT_TRUE(got.bytes.empty()) << facts.name << " " << static_cast<int>(command);
    }
  }
}

// The single-byte family acts on Z, T and C at once: no other family's
// poll may contain them.
TEST(FamilyCommands, PollRequestsFramesAndAcknowledgements) {
  // nci ends its frames with the control byte 0x03 where the others use \r or \r\n. Only ad lists
  // a solo byte, 0x06 (ASCII ACK); mt-sics acknowledges commands too, but without one.
  const struct {
    const char* family;
    std::string poll;
    std::string end;
    std::string solo;
    bool acknowledges;
  } cases[] = {
      {"sma", "\nW\r", "\r", "", false},    {"nci", "W\r", std::string(1, '\x03'), "", false},
      {"8217", "W", "\r", "", false},       {"mt-sics", "SI\r\n", "\r\n", "", true},
      {"indicator", "", "\r\n", "", false}, {"ad", "Q\r\n", "\r\n", "\x06", true},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<ScaleProtocol> protocol = familyNamed(c.family).make();
    EXPECT_EQ(protocol->pollRequest(), c.poll) << c.family;
    EXPECT_EQ(protocol->frameRule().end, c.end) << c.family;
    EXPECT_EQ(protocol->frameRule().soloBytes, c.solo) << c.family;
    EXPECT_EQ(protocol->acknowledgesCommands(), c.acknowledges) << c.family;
    // The search is case-sensitive and looks for any one of the three letters. indicator passes
    // because its poll is empty.
    EXPECT_EQ(std::string(protocol->pollRequest()).find_first_of("ZTC"), std::string::npos) << c.family;
  }
}

TEST(FamilyCommands, FamiliesAreListedInOrderWithTheirDefaults) {
  // Rows are matched to families by position, so a family inserted or moved in the list needs the
  // same change here.
  const struct {
    const char* name;
    Framing framing;
    int baudRate;
    long pollMs;
  } expected[] = {
      {"sma", {8, 'N', 1}, 9600, 200},     {"nci", {7, 'E', 1}, 9600, 300},
      {"8217", {7, 'E', 1}, 9600, 500},    {"mt-sics", {8, 'N', 1}, 9600, 100},
      {"indicator", {8, 'N', 1}, 9600, 0}, {"ad", {7, 'E', 1}, 2400, 100},
  };
  const std::vector<ProtocolFacts>& families = familyProtocols();
  // Must stop the test on a mismatch: the loop runs to the real list's size and would otherwise
  // read past the expected rows.
  ASSERT_EQ(families.size(), std::size(expected));
  for (std::size_t i = 0; i < families.size(); ++i) {
    const ProtocolFacts& facts = families[i];
    EXPECT_EQ(facts.name, expected[i].name);
    EXPECT_FALSE(facts.title.empty()) << facts.name;
    EXPECT_EQ(facts.framing, expected[i].framing) << facts.name;
    EXPECT_EQ(facts.baudRate, expected[i].baudRate) << facts.name;
    EXPECT_EQ(facts.pollInterval.count(), expected[i].pollMs) << facts.name;
    // Fatal because the next check calls it.
    ASSERT_NE(facts.make, nullptr) << facts.name;
    // A family that is polled has something to poll with, and only then.
    EXPECT_EQ(facts.make()->pollRequest().empty(), facts.pollInterval.count() == 0) << facts.name;
  }
}

}  // namespace
}  // namespace pondrix
