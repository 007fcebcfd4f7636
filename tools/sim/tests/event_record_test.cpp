/*
 * Checks the JSON lines that EventRecord writes for sent lines and received commands. Each test
 * records into a string stream, parses every line back and compares the keys. Raw wire bytes are
 * the hard part: they must survive as JSON text and return unchanged through textAsBytes.
 */
#include "sim/event_record.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/command_parser.h"
#include "sim/fault_injector.h"

namespace pondrix::sim {
namespace {

// Expects one complete JSON object per line: a raw line break inside an event would split it, and
// parse() would throw and fail the test.
std::vector<nlohmann::json> parseLines(const std::string& text) {
  std::vector<nlohmann::json> events;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
  return events;
}

std::string everyByte() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(EventRecord, AnyBytesGiveValidJsonThatReadsBack) {
  std::ostringstream out;
  EventRecord record(&out);
  Emission noise;
  noise.kind = EmissionKind::Noise;
  noise.bytes = everyByte();
  record.sent(1.5, SentLine{"noise", &noise, std::nullopt});
  Command unknown;
  // The two added bytes form one UTF-8 character, yet must come back as two separate bytes.
  unknown.bytes = everyByte() + "\xc3\xa9";
  record.received(2.0, unknown, false);

  const std::vector<nlohmann::json> events = parseLines(out.str());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(textAsBytes(events[0]["sent"].get<std::string>()), noise.bytes);
  EXPECT_EQ(events[0]["kind"], "noise");
  EXPECT_EQ(events[0]["t"], 1.5);
  EXPECT_EQ(textAsBytes(events[1]["received"].get<std::string>()), unknown.bytes);
  EXPECT_EQ(events[1]["command"], "unknown");
  EXPECT_EQ(events[1]["accepted"], false);
  // Plain ASCII on the wire: nothing for a reader to decode but JSON escapes.
  EXPECT_EQ(out.str().find_first_of(std::string("\x80\xff", 2)), std::string::npos);
}

TEST(EventRecord, WeightLinesCarryTheirFieldsAndFaults) {
  std::ostringstream out;
  EventRecord record(&out);
  Emission line;
  // The padding of each field must be kept as sent. The line ends in CR without LF, in keeping
  // with its drop-lf fault.
  line.bytes = "=+   1.00    -1.00kg   N S   \r";
  line.faults = {"drop-lf"};
  record.sent(0.25, SentLine{"weight", &line, WeightFields{"   1.00", "   -1.00", "kg", "  N S"}});
  const nlohmann::json event = parseLines(out.str()).at(0);
  EXPECT_EQ(event["kind"], "weight");
  EXPECT_EQ(event["net"], "   -1.00");
  EXPECT_EQ(event["tare"], "   1.00");
  EXPECT_EQ(event["unit"], "kg");
  EXPECT_EQ(event["status"], "  N S");
  EXPECT_EQ(event["faults"], nlohmann::json::array({"drop-lf"}));
  EXPECT_EQ(event["sent"], line.bytes);
}

TEST(EventRecord, CommandsCarryValuesFieldsAndReasons) {
  std::ostringstream out;
  EventRecord record(&out);
  Command pretare;
  pretare.kind = CommandKind::PresetTare;
  pretare.bytes = "pTARE:1.500#\r\n";
  pretare.value = 1.5;
  record.received(1.0, pretare, true);
  Command setAll;
  setAll.kind = CommandKind::SetAll;
  setAll.bytes = "SETALL:...";
  // Just one field is filled, but the record must still list all 17, so that a field's position
  // tells which it is.
  setAll.fields[2] = "  30.00";
  record.received(2.0, setAll, false, "check byte 0x00, expected 0x1A");

  const std::vector<nlohmann::json> events = parseLines(out.str());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["command"], "pretare");
  EXPECT_EQ(events[0]["value"], 1.5);
  EXPECT_EQ(events[0]["accepted"], true);
  // Without a reason the key is absent, not empty.
  EXPECT_FALSE(events[0].contains("reason"));
  EXPECT_EQ(events[1]["command"], "setall");
  EXPECT_EQ(events[1]["fields"].size(), 17u);
  EXPECT_EQ(events[1]["fields"][2], "  30.00");
  EXPECT_EQ(events[1]["reason"], "check byte 0x00, expected 0x1A");
}

// In the record's text one character from U+0000 to U+00FF stands for one byte. A higher
// character, a lead byte at the end and a lead byte before plain "x" must therefore throw, not
// yield a wrong byte.
TEST(EventRecord, TextAsBytesRefusesWhatNoByteGives) {
  EXPECT_THROW(textAsBytes("\xe2\x82\xac"), std::invalid_argument);  // U+20AC
  EXPECT_THROW(textAsBytes("\xc3"), std::invalid_argument);
  EXPECT_THROW(textAsBytes("\xc3x"), std::invalid_argument);
}

}  // namespace
}  // namespace pondrix::sim
