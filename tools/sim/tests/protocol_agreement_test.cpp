// The sim and the library speak the same protocol: lines the sim formats
// decode, through the library's own framer, decoder and readings, into the
// values the sim's model holds; commands the library builds parse, in the
// sim, into the intended command and value.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>

#include "compat/latest_replies.h"
#include "compat/line_effects.h"
#include "compat/readings.h"
#include "compat/text_pool.h"
#include "log/daily_log.h"
#include "protocol/command_builder.h"
#include "protocol/pondrix_format.h"
#include "reader/line_framer.h"
#include "sim/command_handler.h"
#include "sim/command_parser.h"
#include "sim/fault_injector.h"
#include "sim/line_format.h"
#include "sim/scale_model.h"
#include "sim/scale_settings.h"
#include "sim/uart_mismatch.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix::sim {
namespace {

using pondrix::test::printable;

// Seconds between two equal loads after which the model reports a stable reading; the cases in
// motion use 0.1 instead.
constexpr double kSettled = 10.0;

std::string formatted(double value, int decimals) {
  char buffer[64] = {};
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// The library's receiving side, without a port or a thread.
class LibrarySide {
 public:
  // The counts go to a temporary file instead of a console, so that countsPrinted() can read them
  // back.
  LibrarySide()
      : log_(dir_.path()),
        counts_(std::tmpfile()),
        effects_(decoder_, store_, log_, counts_, std::chrono::milliseconds(0)),
        readings_(store_, texts_, log_) {}
  ~LibrarySide() { std::fclose(counts_); }
  LibrarySide(const LibrarySide&) = delete;
  LibrarySide& operator=(const LibrarySide&) = delete;

  // Returns the number of lines the framer completed.
  int receive(const std::string& wire) {
    // An incomplete line stays in the framer between calls, so a test may send one line in pieces,
    // and the leftovers of one call can spoil the next.
    int lines = 0;
    for (const char byte : wire) {
      if (!framer_.push(static_cast<unsigned char>(byte))) continue;
      const DecodedFrame decoded = decoder_.decode(framer_.line(), framer_.count());
      effects_.onFrame(framer_.line(), framer_.count(), decoded);
      kinds_.push_back(decoded.kind);
      // Comes last, since the decoder and the effects read the line out of the framer's own
      // buffer.
      framer_.clear();
      ++lines;
    }
    return lines;
  }
  // What each line received so far turned out to be.
  const std::vector<DecodedFrame::Kind>& kinds() const { return kinds_; }
  Readings& readings() { return readings_; }
  const LatestReplies& store() const { return store_; }
  std::string countsPrinted() {
    // Returns to the start, so each call gives everything printed so far. C also requires a
    // repositioning between writing a stream and reading it.
    std::rewind(counts_);
    std::string printed;
    for (int c; (c = std::fgetc(counts_)) != EOF;) printed += static_cast<char>(c);
    return printed;
  }

 private:
  // The order of the members is the order of construction: the log needs the directory's path, and
  // effects_ and readings_ are handed the log, the store and other members declared above them.
  test::TempDir dir_;
  DailyLog log_;
  std::FILE* counts_;
  LatestReplies store_;
  TextPool texts_;
  LineFramer framer_;
  PondrixFormat decoder_;
  LineEffects effects_;
  Readings readings_;
  std::vector<DecodedFrame::Kind> kinds_;
};

ScaleConfig config(const char* unit, int decimals, double capacity, double tare = 0.0) {
  ScaleConfig c;
  c.unit = unit;
  c.decimals = decimals;
  c.capacity = capacity;
  c.tare = tare;
  return c;
}

// Each line is checked twice, against the literals in the table and against the model's own
// reading, so an error shared by the sim and the library still shows. With a 2 kg tare, a load of
// 7.5 must read 5.50 net.
TEST(ProtocolAgreement, WeightLinesDecodeToTheModelsReading) {
  const struct {
    const char* name;
    ScaleConfig config;
    double previousLoad;  // on the platform until just before the line
    double load;
    double seconds;
    const char* weight;  // what GetStringWeight returns
    const char* tare;
  } cases[] = {
      {"settled load", config("kg", 2, 30), 5, 5, kSettled, "5.00", "0.00"},
      {"empty, at zero", config("kg", 2, 30), 0, 0, kSettled, "0.00", "0.00"},
      {"no decimals", config("g", 0, 3000), 1234, 1234, kSettled, "1234", "0"},
      {"one decimal", config("lb", 1, 60), 12.34, 12.34, kSettled, "12.3", "0.0"},
      {"three decimals", config("kg", 3, 30), 12.3456, 12.3456, kSettled, "12.346", "0.000"},
      {"four decimals", config("kg", 4, 30), 1.23456, 1.23456, kSettled, "1.2346", "0.0000"},
      {"widest four-decimal net", config("kg", 4, 30, 25), 0, 0, kSettled, "-25.0000", "25.0000"},
      {"tare in effect", config("kg", 2, 30, 2), 7.5, 7.5, kSettled, "5.50", "2.00"},
      {"negative net", config("kg", 2, 30, 2), 1, 1, kSettled, "-1.00", "2.00"},
      {"just below zero shows no sign", config("kg", 2, 30), -0.001, -0.001, kSettled, "0.00", "0.00"},
      {"in motion", config("kg", 2, 30), 3, 5, 0.1, "5.00", "0.00"},
      {"under range", config("kg", 2, 30), -5, -5, kSettled, "--UL--", nullptr},
      {"over range", config("kg", 2, 30), 40, 40, kSettled, "--OL--", nullptr},
      {"far over range", config("kg", 1, 30), 1e9, 1e9, kSettled, "--OL--", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScaleModel model(c.config);
    // Two loads set the motion: 5 and 5 ten seconds apart settle, while 3 and then 5 within 0.1 s
    // do not.
    model.setLoad(c.previousLoad, 0.0);
    model.setLoad(c.load, c.seconds);
    const Reading reading = model.reading();
    const std::string line = weightLine(weightFields(reading, model.config()));
    ASSERT_EQ(line.size(), weight::kCount + 1);

    LibrarySide library;
    ASSERT_EQ(library.receive(line), 1);
    Readings& readings = library.readings();
    EXPECT_EQ(printable(readings.stringWeight()), c.weight);
    // A null tare marks the out-of-range cases, whose weight text is a marker without a number to
    // compare.
    if (c.tare) {
      EXPECT_EQ(readings.pointNumber(), c.config.decimals);
      EXPECT_EQ(printable(readings.tareValue()), c.tare);
      // This also tests the model: for a load of -0.001 its net must already be a plain zero,
      // because a raw -0.001 would print as "-0.00".
      EXPECT_EQ(printable(readings.stringWeight()), formatted(reading.net, c.config.decimals));
    }
    // The library gives a one-letter unit two characters, so "g" is expected as "g ".
    EXPECT_EQ(printable(readings.weightUnit()),
              std::string(c.config.unit) + (c.config.unit.size() == 1 ? " " : ""));
    EXPECT_EQ(readings.isZero(), reading.atZero);
    EXPECT_EQ(readings.isTare(), reading.tareActive);
    // Out of range takes the character that would say stable.
    EXPECT_EQ(readings.isStable(), reading.stable && !reading.underRange && !reading.overRange);
    EXPECT_EQ(readings.isUnderRange(), reading.underRange);
    EXPECT_EQ(readings.isOverRange(), reading.overRange);
  }
}

// Here the flags are compared with literals alone, not with the model's reading. Out of range also
// means not stable, even for a load that has been at rest for ten seconds.
TEST(ProtocolAgreement, StatusFlagsCoverEveryState) {
  const struct {
    double load;
    double seconds;
    double tare;
    bool zero, tared, stable, under, over;
  } cases[] = {
      {0, kSettled, 0, true, false, true, false, false},
      {5, 0.1, 0, false, false, false, false, false},
      {5, kSettled, 1, false, true, true, false, false},
      {-5, kSettled, 0, false, false, false, true, false},
      {40, kSettled, 0, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    ScaleModel model(config("kg", 2, 30, c.tare));
    model.setLoad(c.load, 0.0);
    model.setLoad(c.load, c.seconds);
    LibrarySide library;
    library.receive(weightLine(weightFields(model.reading(), model.config())));
    Readings& r = library.readings();
    EXPECT_EQ(r.isZero(), c.zero) << c.load;
    EXPECT_EQ(r.isTare(), c.tared) << c.load;
    EXPECT_EQ(r.isStable(), c.stable) << c.load;
    EXPECT_EQ(r.isUnderRange(), c.under) << c.load;
    EXPECT_EQ(r.isOverRange(), c.over) << c.load;
  }
}

// Fields the sim reports, then the same fields as the library echoes them.
std::vector<SettingsFields> settingsCases() {
  // Gives three sets: the sim's defaults, ordinary changes, and extreme values. Both changes go to
  // the same model and settings, so the last set builds on the second.
  ScaleModel model(config("kg", 2, 30));
  ScaleSettings settings;
  std::vector<SettingsFields> cases = {settings.current(model)};
  SettingsFields changed;
  changed[0] = "3";
  changed[2] = "15.5";
  changed[3] = "ABCDEFG";
  changed[16] = "z";
  // apply() returns something that tests true when it refuses the fields.
  if (settings.apply(changed, model)) ADD_FAILURE() << "the sim refused its own fields";
  cases.push_back(settings.current(model));
  // Emptied so that the second change carries no value over from the first; it sets fields 1, 3
  // and 13 only.
  changed = SettingsFields{};
  changed[0] = "0";
  changed[2] = "9999999";
  // Seven bytes, three of them outside printable ASCII, to show that a field passes through as raw
  // bytes.
  changed[12] = "\x7f\x80\xfe x y";
  if (settings.apply(changed, model)) ADD_FAILURE() << "the sim refused its own fields";
  cases.push_back(settings.current(model));
  return cases;
}

// Copies at most a field's width and adds no terminator; a shorter text leaves the rest of the
// field as the new record had it.
SettingsRecord recordOf(const SettingsFields& fields) {
  SettingsRecord record;
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i].copy(record.fields[i].data(), kSettingsLayout[i].width);
  return record;
}

TEST(ProtocolAgreement, SettingsLinesDecodeFieldForField) {
  for (const SettingsFields& fields : settingsCases()) {
    LibrarySide library;
    ASSERT_EQ(library.receive(settingsLine(fields)), 1);
    const SettingsRecord record = library.store().settings();
    for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
      EXPECT_EQ(record.field(i), fields[i]) << "field " << i + 1;
      // Together with the comparison above, this proves that the sim itself fills each field to
      // its full width.
      EXPECT_EQ(record.field(i).size(), kSettingsLayout[i].width) << "field " << i + 1;
    }
  }
}

TEST(ProtocolAgreement, IdentificationLinesGiveTheCode) {
  LibrarySide library;
  std::string expectedCounts;
  // The codes with leading zeros would come back shortened if either side treated them as numbers.
  for (const char* code : {"1234567", "0000000", "0012345", "9876543"}) {
    ASSERT_EQ(library.receive(identificationLine(code)), 1);
    EXPECT_EQ(library.store().identification(), std::string(code));
    // Each line received must add exactly one such entry to the counts, so four codes give four of
    // them.
    expectedCounts += "12\n";
  }
  EXPECT_EQ(library.countsPrinted(), expectedCounts);
}

// The expected value is the one left after rounding to the command's decimals: 15.4 with none
// arrives as 15. 0.125 is exact in binary and so a true tie at two decimals, and 0.12 is expected,
// the even neighbour.
TEST(ProtocolAgreement, LibraryCommandsParseAsIntended) {
  const struct {
    std::string bytes;
    CommandKind kind;
    double value;
  } cases[] = {
      {std::string(command::kZero), CommandKind::Zero, 0},
      {std::string(command::kForceZero), CommandKind::ForceZero, 0},
      {std::string(command::kTare), CommandKind::Tare, 0},
      {std::string(command::kRequestSettings), CommandKind::Settings, 0},
      {std::string(command::kZeroPoint), CommandKind::ZeroPoint, 0},
      {std::string(command::kIdentify), CommandKind::Identify, 0},
      {valueCommand(command::kPresetTareHead, 1.5, 3), CommandKind::PresetTare, 1.5},
      {valueCommand(command::kPresetTareHead, -2.5, 1), CommandKind::PresetTare, -2.5},
      {valueCommand(command::kPresetTareHead, 1234567.0, 3), CommandKind::PresetTare, 1234567.0},
      {valueCommand(command::kPresetTareHead, 0.125, 2), CommandKind::PresetTare, 0.12},
      {valueCommand(command::kCalibrationHead, 15.0, 2), CommandKind::Calibrate, 15.0},
      {valueCommand(command::kCalibrationHead, 15.4, 0), CommandKind::Calibrate, 15.0},
      {valueCommand(command::kCalibrationHead, 7.25, 4), CommandKind::Calibrate, 7.25},
  };
  std::string all;
  std::vector<CommandKind> kinds;
  for (const auto& c : cases) {
    // A new parser for each command, so that none can be completed by bytes left from the one
    // before.
    CommandParser parser;
    const std::vector<Command> got = parser.feed(c.bytes);
    ASSERT_EQ(got.size(), 1u) << c.bytes;
    EXPECT_EQ(got[0].kind, c.kind) << c.bytes;
    EXPECT_DOUBLE_EQ(got[0].value, c.value) << c.bytes;
    all += c.bytes;
    kinds.push_back(c.kind);
  }
  // All of them back to back, one byte at a time.
  CommandParser parser;
  std::vector<CommandKind> got;
  for (const char byte : all) {
    for (const Command& command : parser.feed(std::string_view(&byte, 1))) got.push_back(command.kind);
  }
  // Equal in number and order: no command is lost, doubled or merged with its neighbour when the
  // parser sees a single byte at a time.
  EXPECT_EQ(got, kinds);
}

// Fields the sim itself reports, with field 17 and field 16 chosen so that
// the library's check byte comes out as `check`.
SettingsRecord recordWithCheck(unsigned char check) {
  ScaleModel model(config("kg", 2, 30));
  SettingsFields fields = ScaleSettings().current(model);
  // Tries up to 75 x 75 = 5625 pairs of characters from '0' to 'z' and returns at the first that
  // fits.
  for (int a = '0'; a <= 'z'; ++a) {
    for (int b = '0'; b <= 'z'; ++b) {
      fields[15] = std::string(1, static_cast<char>(a));
      fields[16] = std::string(1, static_cast<char>(b));
      const SettingsRecord record = recordOf(fields);
      const std::string bytes = settingsCommand(record);
      // The check byte stands fourth from the end, with three bytes after it.
      if (static_cast<unsigned char>(bytes[bytes.size() - 4]) == check) return record;
    }
  }
  // The caller gets an empty record and runs on, but the test is already marked as failed.
  ADD_FAILURE() << "no fields give check byte " << int{check};
  return {};
}

TEST(ProtocolAgreement, SettingsCommandsParseWithTheirCheckByte) {
  std::vector<SettingsRecord> records = {SettingsRecord{}};
  for (const SettingsFields& fields : settingsCases()) records.push_back(recordOf(fields));
  // 0x0D, 0x0A and 0x23 are CR, LF and '#', the characters that end the value commands. As a check
  // byte they must be taken by position, or the parser would cut the command short.
  for (const int check : {0x00, 0x0D, 0x0A, 0x23, 0x1A}) {
    records.push_back(recordWithCheck(static_cast<unsigned char>(check)));
  }

  for (const SettingsRecord& record : records) {
    const std::string bytes = settingsCommand(record);
    SCOPED_TRACE(::testing::PrintToString(bytes));
    CommandParser parser;
    const std::vector<Command> got = parser.feed(bytes);
    // An ASSERT, because got[0] is read right after.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, CommandKind::SetAll);
    EXPECT_TRUE(got[0].checkValid);
    for (std::size_t i = 0; i < kSettingsFieldCount; ++i) EXPECT_EQ(got[0].fields[i], record.field(i));

    // A new scale for each record, so that acceptance does not depend on settings applied earlier.
    ScaleModel model(config("kg", 2, 30));
    CommandHandler handler(model, "1234567");
    EXPECT_TRUE(handler.handle(got[0]).accepted);
  }
}

TEST(ProtocolAgreement, SettingsCommandWithACorruptCheckByteIsRejected) {
  std::vector<SettingsRecord> records = {SettingsRecord{}, recordWithCheck(0x0D)};
  for (const SettingsFields& fields : settingsCases()) records.push_back(recordOf(fields));
  for (const SettingsRecord& record : records) {
    for (const int flip : {0x01, 0x20, 0x80}) {
      std::string bytes = settingsCommand(record);
      // XOR with a nonzero value changes the byte every time, so each variant is surely wrong.
      // From 0x0D the three flips give 0x0C, 0x2D and 0x8D.
      bytes[bytes.size() - 4] = static_cast<char>(bytes[bytes.size() - 4] ^ flip);
      CommandParser parser;
      const std::vector<Command> got = parser.feed(bytes);
      ASSERT_EQ(got.size(), 1u);
      // The parser still delivers the command and marks it; turning it down, with a reason, is the
      // handler's part.
      EXPECT_EQ(got[0].kind, CommandKind::SetAll);
      EXPECT_FALSE(got[0].checkValid);

      ScaleModel model(config("kg", 2, 30));
      CommandHandler handler(model, "1234567");
      const Outcome outcome = handler.handle(got[0]);
      EXPECT_FALSE(outcome.accepted);
      EXPECT_THAT(outcome.reason, ::testing::HasSubstr("check byte"));
    }
  }
}

// The sim's settings reply goes into the library, comes back as a settings command and is applied
// to the same scale. Asking again must give the same reply byte for byte, so a field shifted or
// trimmed on the way would show.
TEST(ProtocolAgreement, SettingsSurviveARoundTripThroughTheLibrary) {
  ScaleModel model(config("kg", 2, 30));
  CommandHandler handler(model, "1234567");
  Command request;
  request.kind = CommandKind::Settings;
  const Outcome reply = handler.handle(request);
  ASSERT_TRUE(reply.reply);

  LibrarySide library;
  library.receive(*reply.reply);
  CommandParser parser;
  const std::vector<Command> echoed = parser.feed(settingsCommand(library.store().settings()));
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_TRUE(handler.handle(echoed[0]).accepted);
  EXPECT_EQ(handler.handle(request).reply, reply.reply);
}

TEST(ProtocolAgreement, NoiseAndFragmentsCostTheLibraryNoLine) {
  // Noise and fragments at rate 1.0 strike every line, the other faults none; the fixed seed makes
  // each run the same.
  FaultInjector injector(FaultRates{1.0, 1.0, 0, 0, 0}, 99);
  LibrarySide library;
  ScaleModel model(config("kg", 2, 30));
  for (int i = 0; i < 200; ++i) {
    // Each step adds 0.05 kg, up to 9.95, well within the capacity of 30. Every line thus carries
    // a new weight, and a lost one shows at once as the previous value.
    model.setLoad(i * 0.05, i * 0.1);
    const Reading reading = model.reading();
    for (const Emission& emission : injector.apply(weightLine(weightFields(reading, model.config())))) {
      library.receive(emission.bytes);
    }
    EXPECT_EQ(printable(library.readings().stringWeight()), formatted(reading.net, 2)) << i;
  }
}

TEST(ProtocolAgreement, AnOverlongRunCostsTheLibraryOnlyTheLineAfterIt) {
  FaultInjector injector(FaultRates{0, 0, 0, 1.0, 0}, 5);
  LibrarySide library;
  ScaleModel model(config("kg", 2, 30));
  const std::string first = weightLine(weightFields(model.reading(), model.config()));
  for (const Emission& emission : injector.apply(first)) library.receive(emission.bytes);
  EXPECT_EQ(printable(library.readings().stringWeight()), "0.00");
  model.setLoad(3.0, 1.0);
  // Sent without the injector, so its loss comes from the overlong run alone. The display must
  // stay at 0.00 instead of showing 3.00.
  library.receive(weightLine(weightFields(model.reading(), model.config())));
  EXPECT_EQ(printable(library.readings().stringWeight()), "0.00");
  model.setLoad(4.0, 2.0);
  library.receive(weightLine(weightFields(model.reading(), model.config())));
  // The spoiled line brought the framer back into step, so the next one is read as usual.
  EXPECT_EQ(printable(library.readings().stringWeight()), "4.00");
}

// A host at the wrong baud rate, or a scale set to another output format,
// never gets a weight line the library would take for a reading; at the
// right rate every line decodes.
TEST(ProtocolAgreement, OnlyTheScalesOwnRateAndFormatGiveWeightLines) {
  constexpr double kScaleBaud = 9600;
  const double hostRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  Reading reading;
  reading.net = 12.5;
  reading.stable = true;
  const std::string line = weightLine(weightFields(reading, config("kg", 2, 30)));
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    UartMismatch uart(seed);
    for (const double host : hostRates) {
      // A new library for each rate, so that neither counts nor a partial line carry over from the
      // rate before.
      LibrarySide library;
      for (int i = 0; i < 20; ++i) library.receive(uart.receive(line, kScaleBaud, host));
      // Only weight lines are counted, since garbled bytes may still complete lines of another
      // kind.
      const auto weights =
          std::count(library.kinds().begin(), library.kinds().end(), DecodedFrame::Kind::Weight);
      EXPECT_EQ(weights, host == kScaleBaud ? 20 : 0) << "host at " << host << ", seed " << seed;
    }
  }
  LibrarySide library;
  const std::string other = otherFormatLine(reading, config("kg", 2, 30));
  // The framer does accept this line as complete, so it is the decoder that must tell it from a
  // weight line.
  EXPECT_EQ(library.receive(other), 1) << printable(other.c_str());
  EXPECT_THAT(library.kinds(), ::testing::ElementsAre(DecodedFrame::Kind::Other));
}

}  // namespace
}  // namespace pondrix::sim
