// The compatibility format as a session decodes it agrees with the
// compatibility reader's decoder line for line: the same kinds, the same
// fields kept (a line cut short keeps the previous line's rest), the same
// settings, the same codes and the same log lines.
#include "protocol/pondrix_format.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "decode/line_decoder.h"
#include "log/daily_log.h"
#include "serial/line_framer.h"
#include "support/log_file.h"
#include "support/scale_lines.h"
#include "support/temp_dir.h"

namespace pondrix {
namespace {

using test::weightLine;

DecodedFrame::Kind kindOf(LineKind kind) {
  switch (kind) {
    case LineKind::Weight: return DecodedFrame::Kind::Weight;
    case LineKind::Settings: return DecodedFrame::Kind::Settings;
    case LineKind::Identification: return DecodedFrame::Kind::Identification;
    case LineKind::Other:
    case LineKind::Failed: break;
  }
  return DecodedFrame::Kind::Other;
}

std::string withNulAt(std::string line, std::size_t position) {
  line[position] = '\0';
  return line;
}

void expectSameFields(const std::optional<std::string>& mine, const std::optional<std::string>& old) {
  ASSERT_EQ(mine.has_value(), old.has_value());
  if (mine) {
    EXPECT_EQ(*mine, *old);
  }
}

// Each line as the compatibility reader hands it over (CR kept, LF not) and
// as a session frames it (CR LF whole), through both decoders in turn.
TEST(PondrixFormat, AgreesWithTheCompatibilityDecoderLineForLine) {
  const std::string full = weightLine("  1.250", "   3.500", "kg", "  N S");
  const std::string other = weightLine("  0.000", "  12.000", "lb", "Z G S");
  const std::string settings = "L00000:3#1#0001000#0000500#1#1#1#1#1#1#1#1#0000001#0000002#1#1#1\r";
  const std::vector<std::string> lines = {
      full,
      full,                 // a repeated line decodes, and is logged, as the first
      withNulAt(other, 5),  // the tare is cut short; the net fails: the rest keep the line before
      other,
      other,
      withNulAt(other, 14),  // net cut short, status fails
      other,                 // the same line again once a short one came between
      withNulAt(full, 24),   // status cut short, a weight line still
      withNulAt(full, 24),
      weightLine("  1.250", "   4.500", "kg", "  N S"),  // the same tare beside another net
      weightLine("  1.250", "    4.50", "kg", "  N S"),  // and at another number of decimals
      withNulAt(full, 2),                                // nothing but the head
      "=+garbage\r",                                     // not 30 bytes: no weight
      "CNT:ABCDEFG\r",                                   // a code
      "CNT:\r",                                          // too short for a code: the last one stays
      std::string("CNT:\0BC\0EFG\r", 12),
      settings,
      "L00000:5#2\r",  // a short settings line: the rest empty
      "X nonsense\r",
      "\r",
      full,
  };
  test::TempDir directory;
  DailyLog oldLog(directory.path(), DailyLog::kDefaultRetentionDays, DailyLog::Sweep::Never);
  MeasurementStore store;
  LineDecoder old(store, oldLog, nullptr, std::chrono::milliseconds(0));
  PondrixFormat format;
  std::vector<std::string> myLog;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const test::LineBuffer oldLine(lines[i]);
    const test::LineBuffer framed(test::onWire(lines[i]));
    const LineKind oldKind = old.handleLine(oldLine.data.data(), oldLine.count);
    const DecodedFrame decoded = format.decode(framed.data.data(), framed.count);
    const std::string logged = format.logLine();
    if (!logged.empty()) myLog.push_back(logged);
    EXPECT_EQ(decoded.kind, kindOf(oldKind));
    const Measurement kept = store.snapshot();
    expectSameFields(format.fields().tare, kept.tare);
    expectSameFields(format.fields().net, kept.net);
    expectSameFields(format.fields().unit, kept.unit);
    expectSameFields(format.fields().status, kept.status);
    if (decoded.kind == DecodedFrame::Kind::Weight) {
      const ReadingValues expected = readingValuesOf(kept);
      EXPECT_TRUE(decoded.weight.sameAs(expected));
      EXPECT_EQ(decoded.weight.decimals, expected.decimals);
      EXPECT_EQ(decoded.weight.net, expected.net);
    }
    if (decoded.kind == DecodedFrame::Kind::Settings) {
      for (std::size_t f = 0; f < kSettingsFieldCount; ++f)
        EXPECT_EQ(decoded.settings.fields[f], store.settings().fields[f]) << "field " << f;
    }
    if (decoded.kind == DecodedFrame::Kind::Identification && !decoded.identification.empty()) {
      EXPECT_EQ(decoded.identification, store.identification().value_or("(none)"));
    }
  }
  EXPECT_EQ(myLog, test::logMessages(directory.path()));
}

TEST(PondrixFormat, CommandsAreTheCompatibilityBytes) {
  PondrixFormat format;
  ReadingValues now;
  now.decimals = 2;
  const struct {
    ScaleCommand which;
    double value;
    CommandBytes::Status status;
    std::string bytes;
  } cases[] = {
      {ScaleCommand::Zero, 0, CommandBytes::Status::Ok, "Z4\r\n"},
      {ScaleCommand::ForceZero, 0, CommandBytes::Status::Ok, "Z5\r\n"},
      {ScaleCommand::Tare, 0, CommandBytes::Status::Ok, "T3\r\n"},
      {ScaleCommand::ClearTare, 0, CommandBytes::Status::Ok, "pTARE:0.00#\r\n"},
      {ScaleCommand::PresetTare, 1.5, CommandBytes::Status::Ok, "pTARE:1.50#\r\n"},
      {ScaleCommand::PresetTare, 1234567.0, CommandBytes::Status::ValueTooLong, ""},
      {ScaleCommand::Calibrate, 2.25, CommandBytes::Status::Ok, "KCAL:2.25#\r\n"},
      {ScaleCommand::ZeroPoint, 0, CommandBytes::Status::Ok, "JCAL0:\r\n"},
      {ScaleCommand::Identify, 0, CommandBytes::Status::Ok, "CNT:00\r\n"},
      {ScaleCommand::RequestSettings, 0, CommandBytes::Status::Ok, "GETALL\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const CommandBytes made = format.command(c.which, c.value, now, SettingsRecord{});
    EXPECT_EQ(made.status, c.status);
    EXPECT_EQ(made.bytes, c.bytes);
  }
  EXPECT_EQ(format.command(ScaleCommand::PresetTare, 1.5, now, {}).valueSent, 1.5);
}

TEST(ProtocolRegistry, TheCompatibilityFormatComesFirstAndIsFoundByName) {
  ASSERT_FALSE(knownProtocols().empty());
  EXPECT_EQ(knownProtocols().front().name, "pondrix");
  EXPECT_EQ(protocolNamed("pondrix"), &knownProtocols().front());
  EXPECT_EQ(protocolNamed("no-such-family"), nullptr);
  EXPECT_NE(dynamic_cast<PondrixFormat*>(knownProtocols().front().make().get()), nullptr);
}

}  // namespace
}  // namespace pondrix
