// The monitor's text line, its JSON object, the checks on typed numbers and
// the demo's story, each fed with tables of readings or texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "cli/demo_steps.h"
#include "cli/number_text.h"
#include "cli/open_failure.h"
#include "cli/reading_format.h"
#include "cli/seconds_text.h"
#include "client/reading_json.h"
#include "pondrix_session.h"

namespace pondrix::cli {
namespace {

// As the library gives it: the texts and their numbers, out of range with its flag.
Reading weighing(const char* net, const char* tare, int decimals) {
  Reading reading;
  reading.hasWeight = true;
  reading.netText = net;
  reading.tareText = tare;
  // strtod reads the leading number and gives 0 when there is none, so "--UL--" and "--OL--" leave
  // net at 0.0. That zero looks like an empty scale, and the two range flags set below are what
  // tell them apart.
  reading.net = std::strtod(net, nullptr);
  reading.tare = std::strtod(tare, nullptr);
  // These texts are matched whole, so a table row gets its range flag just by naming the text.
  // Helpers that build on this one, such as at(), inherit the flag.
  reading.underRange = reading.netText == "--UL--";
  reading.overRange = reading.netText == "--OL--";
  reading.unit = "kg";
  reading.decimals = decimals;
  reading.state = ScaleState::Live;
  return reading;
}

// Works on its own copy and overwrites all five flags, including the two that weighing() worked
// out from the text. A row with "--UL--" therefore has to pass under as true again, or it would
// lose the flag.
Reading withFlags(Reading reading, bool zero, bool tared, bool stable, bool under, bool over) {
  reading.zero = zero;
  reading.tared = tared;
  reading.stable = stable;
  reading.underRange = under;
  reading.overRange = over;
  return reading;
}

// Each net and tare is right-aligned to end ten characters after its label: "net" is followed by
// four blanks and "12.500", or by six blanks and "0.00". The state fills the first 14 characters.
// Set flags are listed in the order zero, tared, stable, under_range, over_range, and "none"
// stands in when no flag is set.
TEST(MonitorLine, ShowsFieldsInFixedColumnsAndSetFlagsByName) {
  // The default Reading has no weight and gets a sentence instead of columns. The last row leaves
  // every flag unset and has no decimals, so "123456" fills the same width as "12.500".
  const struct {
    Reading reading;
    std::string expected;
  } cases[] = {
      {Reading{}, "waiting for the scale (no line yet)"},
      {weighing("12.500", "0.000", 3),
       "live          net    12.500 kg  tare     0.000  point 3  flags: none"},
      {withFlags(weighing("0.00", "0.00", 2), true, false, true, false, false),
       "live          net      0.00 kg  tare      0.00  point 2  flags: zero stable"},
      {withFlags(weighing("-2.5", "2.5", 1), false, true, true, false, false),
       "live          net      -2.5 kg  tare       2.5  point 1  flags: tared stable"},
      {withFlags(weighing("--UL--", "0.000", 3), false, false, false, true, false),
       "live          net    --UL-- kg  tare     0.000  point 3  flags: under_range"},
      {withFlags(weighing("--OL--", "0", 0), true, true, true, false, true),
       "live          net    --OL-- kg  tare         0  point 0  flags: zero tared stable over_range"},
      {weighing("123456", "100", 0), "live          net    123456 kg  tare       100  point 0  flags: none"},
  };
  for (const auto& entry : cases) EXPECT_EQ(monitorLine(entry.reading), entry.expected);
}

// Sets state and age together on a copy, because the stale line is built from both. weighing() by
// itself gives a Live reading.
Reading inState(Reading reading, ScaleState state, std::int64_t ageMs) {
  reading.state = state;
  reading.ageMs = ageMs;
  return reading;
}

// A stale weight stays on the line with its age, 2340 ms shown as "2.3 s", and the wider state
// text still ends before column 14, so net does not move. Disconnected replaces the whole line,
// whether or not a weight was read before. Connecting with a weight in hand prints the columns,
// unlike the weightless default reading, and does not show its age of 10 ms.
TEST(MonitorLine, SaysWhenTheWeightIsNotLive) {
  const struct {
    Reading reading;
    std::string expected;
  } cases[] = {
      {inState(weighing("7.00", "0.00", 2), ScaleState::Stale, 2340),
       "stale 2.3 s   net      7.00 kg  tare      0.00  point 2  flags: none"},
      {inState(weighing("7.00", "0.00", 2), ScaleState::Disconnected, 5000),
       "disconnected: the device is gone; reconnecting"},
      {inState(Reading{}, ScaleState::Disconnected, -1), "disconnected: the device is gone; reconnecting"},
      {inState(weighing("7.00", "0.00", 2), ScaleState::Connecting, 10),
       "connecting    net      7.00 kg  tare      0.00  point 2  flags: none"},
  };
  for (const auto& entry : cases) EXPECT_EQ(monitorLine(entry.reading), entry.expected);
}

// A width of 0 leaves the line uncut. Any other width keeps at most one character fewer than the
// columns, so 40 gives 39 and 1 gives an empty text. This line is 68 characters long: at 68
// columns it loses one character, and from 69 on it is whole.
TEST(MonitorLine, FitsTheTerminalWithoutTouchingTheLastColumn) {
  const std::string line = monitorLine(weighing("12.500", "0.000", 3));
  const struct {
    std::size_t columns;
    std::size_t length;
  } cases[] = {
      {0, line.size()}, {40, 39},          {line.size(), line.size() - 1}, {line.size() + 1, line.size()},
      {1, 0},           {200, line.size()}};
  for (const auto& entry : cases) {
    const std::string fitted = fitToWidth(line, entry.columns);
    EXPECT_EQ(fitted.size(), entry.length) << entry.columns;
    // The length alone would also fit a text cut at the front or rewritten, so what remains has to
    // be the beginning of the original line.
    EXPECT_EQ(line.compare(0, fitted.size(), fitted), 0) << entry.columns;
  }
}

// dump() throws by default on a string that is not valid UTF-8, so monitorJson has to replace bad
// bytes before the object is written out. Each bad byte here becomes one U+FFFD, which is EF BF BD
// in UTF-8: one for the \xFF after "1.0", and two for the unit's two stray bytes.
TEST(ReadingJson, ScaleTextsThatAreNotUtf8BecomeReplacementsAsInTheService) {
  Reading reading = weighing("1.0\xFF", "0.0", 1);
  reading.unit = std::string("\xB9\xAB");
  const nlohmann::json parsed = nlohmann::json::parse(client::monitorJson(reading).dump());
  EXPECT_EQ(parsed["unit"], "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(parsed["net_text"], "1.0\xEF\xBF\xBD");
}

// Without a weight, the numbers and texts of net and tare and the unit are null, not 0 or "", so a
// script cannot take them for a measured zero. Decimals, state and age keep the defaults of
// Reading: 3, "connecting" and -1.
TEST(ReadingJson, KeepsTextsAndGivesTheNetAsANumber) {
  const nlohmann::json empty = client::monitorJson(Reading{});
  EXPECT_TRUE(empty["net"].is_null());
  EXPECT_TRUE(empty["net_text"].is_null());
  EXPECT_TRUE(empty["unit"].is_null());
  EXPECT_TRUE(empty["tare"].is_null());
  EXPECT_TRUE(empty["tare_text"].is_null());
  EXPECT_EQ(empty["decimals"], 3);
  EXPECT_EQ(empty["state"], "connecting");
  EXPECT_EQ(empty["age_ms"], -1);

  const struct {
    Reading reading;
    const char* net;
    // Empty means that the JSON net must be null. For "--UL--" and "--OL--" the reading's own net
    // is 0.0, so a writer that copied the number without looking at the range would fail these
    // rows. The tare stays a number in both.
    std::optional<double> value;
    double tare;
    bool under;
    bool over;
  } cases[] = {
      {weighing("12.500", "1.250", 3), "12.500", 12.5, 1.25, false, false},
      {weighing("-0.40", "0.40", 2), "-0.40", -0.4, 0.4, false, false},
      {weighing("7", "0", 0), "7", 7.0, 0, false, false},
      {withFlags(weighing("--UL--", "0.000", 3), false, false, false, true, false), "--UL--", std::nullopt, 0,
       true, false},
      {withFlags(weighing("--OL--", "0.000", 3), false, false, false, false, true), "--OL--", std::nullopt, 0,
       false, true},
  };
  for (const auto& entry : cases) {
    // Through text and back, as a script reads it.
    const nlohmann::json parsed = nlohmann::json::parse(client::monitorJson(entry.reading).dump());
    EXPECT_EQ(parsed["net_text"], entry.net);
    if (entry.value) {
      EXPECT_DOUBLE_EQ(parsed["net"].get<double>(), *entry.value);
    } else {
      // A null net still comes with its net_text, so a reader can see which out-of-range text the
      // scale gave.
      EXPECT_TRUE(parsed["net"].is_null()) << entry.net;
    }
    EXPECT_EQ(parsed["unit"], "kg");
    EXPECT_EQ(parsed["tare_text"], entry.reading.tareText);
    EXPECT_DOUBLE_EQ(parsed["tare"].get<double>(), entry.tare);
    EXPECT_EQ(parsed["decimals"], entry.reading.decimals);
    EXPECT_EQ(parsed["under_range"], entry.under);
    EXPECT_EQ(parsed["over_range"], entry.over);
    EXPECT_EQ(parsed["state"], "live");
  }
}

// The order of the keys is part of what is checked, so a new or moved field in monitorJson needs
// the same change in the expected list.
TEST(ReadingJson, UsesTheSessionsNamesInItsOrder) {
  Reading reading = withFlags(weighing("0.0", "1.0", 1), true, true, false, false, false);
  reading.sequence = 42;
  reading.ageMs = 1500;
  reading.state = ScaleState::Stale;
  // ordered_json keeps keys in the order they were inserted. The plain json type sorts them by
  // name, which would hide a changed order.
  const nlohmann::ordered_json object = client::monitorJson(reading);
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  const std::vector<std::string> expected = {"net",        "tare",  "net_text", "tare_text", "unit",
                                             "decimals",   "zero",  "tared",    "stable",    "under_range",
                                             "over_range", "state", "sequence", "age_ms",    "time"};
  EXPECT_EQ(names, expected);
  // Plain json is enough from here on, since the values are looked up by key and their order no
  // longer matters.
  const nlohmann::json parsed = client::monitorJson(reading);
  EXPECT_EQ(parsed["state"], "stale");
  EXPECT_EQ(parsed["sequence"], 42);
  EXPECT_EQ(parsed["age_ms"], 1500);
}

// The first two flags are set and the other three are not, so a set flag written under the key of
// an unset one, or the reverse, shows up as a wrong value.
TEST(ReadingJson, ReportsEachFlagUnderItsOwnName) {
  const nlohmann::json flags =
      client::monitorJson(withFlags(weighing("0.0", "1.0", 1), true, true, false, false, false));
  EXPECT_EQ(flags["zero"], true);
  EXPECT_EQ(flags["tared"], true);
  EXPECT_EQ(flags["stable"], false);
  EXPECT_EQ(flags["under_range"], false);
  EXPECT_EQ(flags["over_range"], false);
}

TEST(ReadingJson, TimeIsUtcIso8601WithMilliseconds) {
  using std::chrono::milliseconds;
  // The rows sit on the edges of the calendar: the epoch, the last millisecond of 29 February 2000
  // (the start of that day plus 86399999 ms), a leap day in 2024 and the first moment of 2100. The
  // row at -1 needs rounding down: division towards zero would give second 0 with -1 ms left over,
  // not 23:59:59.999 of the day before.
  const struct {
    long long ms;
    const char* expected;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951782400000LL + 86399999, "2000-02-29T23:59:59.999Z"},
      {1709210096789LL, "2024-02-29T12:34:56.789Z"},
      {4102444800000LL, "2100-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(client::isoTime(std::chrono::system_clock::time_point(milliseconds(entry.ms))), entry.expected)
        << entry.ms;
  }
}

TEST(OpenFailure, EachErrorEndsInASentenceWithWhatToDo) {
  const struct {
    std::string name;
    int error;
    const char* message;
    // A hint takes the place of the system's message: /dev/null ends in "is not a serial device."
    // and the ioctl text is dropped. Without one the message is used, and "Input/output error."
    // keeps its single full stop.
    std::optional<std::string> hint;
    std::string expected;
  } cases[] = {
      {"/dev/ttyUSB7",
       PONDRIX_ERR_NOT_FOUND,
       "No such file or directory",
       {},
       "No such device: /dev/ttyUSB7."},
      {"COM200",
       PONDRIX_ERR_NOT_FOUND,
       "The system cannot find the file specified.",
       {},
       "No such port: COM200."},
      {"\\\\.\\COM12", PONDRIX_ERR_NOT_FOUND, "", {}, "No such port: \\\\.\\COM12."},
      {"tcp://127.0.0.1:9",
       PONDRIX_ERR_NOT_FOUND,
       "Connection refused",
       {},
       "Nothing answers at tcp://127.0.0.1:9 (Connection refused); check the host, the port and that the "
       "converter "
       "is on."},
      {"/dev/ttyS0", PONDRIX_ERR_BUSY, "", {}, "/dev/ttyS0 is busy: another program has it open."},
      {"/dev/ttyS0",
       PONDRIX_ERR_PERMISSION,
       "Permission denied",
       {},
       "Permission denied on /dev/ttyS0; add your user to the dialout group (or the device's group)."},
      {"/dev/ttyS0",
       PONDRIX_ERR_UNSUPPORTED_BAUD,
       "",
       {},
       "/dev/ttyS0 does not accept 12345 baud; use a standard rate such as 9600."},
      {"tcp://10.0.0.7:4001",
       PONDRIX_ERR_TIMEOUT,
       "Connection timed out",
       {},
       "tcp://10.0.0.7:4001 did not answer the connection in time; check the host and the port."},
      {"udp://x:1",
       PONDRIX_ERR_UNSUPPORTED,
       "",
       {},
       "'udp://x:1' is not a device this tool can open; give a serial device, COMn or tcp://host:port."},
      {"tcp://host",
       PONDRIX_ERR_INVALID_ARGUMENT,
       "",
       {},
       "'tcp://host' is not a valid address; write it as tcp://host:port."},
      {"/dev/null", PONDRIX_ERR_IO, "Inappropriate ioctl for device", std::string("is not a serial device"),
       "/dev/null is not a serial device."},
      {"/dev/ttyS0",
       PONDRIX_ERR_IO,
       "Input/output error.",
       {},
       "Could not open /dev/ttyS0: Input/output error."},
  };
  for (const auto& entry : cases) {
    OpenFailure failure;
    failure.name = entry.name;
    // The same odd rate goes into every row, though only the unsupported-baud sentence may show
    // it. Any other sentence that mentioned the rate would fail its comparison.
    failure.baud = 12345;
    failure.error = entry.error;
    failure.message = entry.message;
    failure.hint = entry.hint;
    EXPECT_EQ(openFailureSentence(failure), entry.expected) << entry.name << " " << entry.error;
  }
}

// A lock holds the port for good; a program with it open only is no bar
// to the tools that listen beside it when asked.
TEST(OpenFailure, ABusyPortNamesItsHolderAndWhetherListeningBesideItIsPossible) {
  // With no known holder the sentence falls back to "another program" and gives no advice. With a
  // holder, openableAnyway decides whether --even-if-busy is offered, together with the warning
  // that the other program misses what is read here.
  const struct {
    std::optional<std::string> holder;
    bool openableAnyway;
    const char* expected;
  } cases[] = {
      {std::string("minicom (pid 4242)"), false,
       "/dev/ttyS0 is busy: minicom (pid 4242) has it open; close that program or choose another port."},
      {std::string("till (pid 977)"), true,
       "/dev/ttyS0 is busy: till (pid 977) has it open; close that program, choose another port, or add "
       "--even-if-busy to listen beside it (it then misses what this reads)."},
      {std::nullopt, false, "/dev/ttyS0 is busy: another program has it open."},
  };
  for (const auto& entry : cases) {
    OpenFailure failure;
    failure.name = "/dev/ttyS0";
    failure.error = PONDRIX_ERR_BUSY;
    failure.holder = entry.holder;
    failure.openableAnyway = entry.openableAnyway;
    EXPECT_EQ(openFailureSentence(failure), entry.expected);
  }
}

TEST(OpenFailure, PortNamesAreComWithDigits) {
  const struct {
    const char* name;
    bool port;
  } cases[] = {{"COM3", true},  {"com12", true},       {"\\\\.\\COM12", true}, {"COM", false},
               {"COMX", false}, {"/dev/ttyS0", false}, {"COM3a", false},       {"tcp://COM3:1", false}};
  for (const auto& entry : cases) EXPECT_EQ(isPortName(entry.name), entry.port) << entry.name;
}

// The whole text has to be one finite decimal number. Several refused rows are texts that strtod
// takes on its own: a leading blank, "inf", "nan", hexadecimal "0x10", and the "1.5" at the front
// of "1.5kg". "1e999" is well formed but too large for a double, and a decimal comma is refused
// whatever the locale.
TEST(NumberText, AcceptsWholeDecimalTextsOnly) {
  const struct {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"1.5", 1.5}, {"-2", -2.0},  {"0", 0.0},  {"3e2", 300.0}, {"+.25", 0.25}, {"", {}},
      {"abc", {}},  {"1.5kg", {}}, {" 1", {}},  {"1 ", {}},     {"inf", {}},    {"nan", {}},
      {"0x10", {}}, {"1e999", {}}, {"1,5", {}}, {"-", {}},      {".", {}},
  };
  for (const auto& entry : cases) EXPECT_EQ(parseNumber(entry.text), entry.expected) << entry.text;
}

// 2147483647 is the largest 32-bit int and still passes, while one more is refused instead of
// wrapping to a negative number. Zero and negative values are out, and so is "96.00", because a
// decimal point is not accepted even when the value is whole.
TEST(NumberText, PositiveWholeNumbersFitAnInt) {
  const struct {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {"9600", 9600},      {"1", 1},     {"2147483647", 2147483647},
      {"2147483648", {}},  {"0", {}},    {"-9600", {}},
      {"96.00", {}},       {"fast", {}}, {"", {}},
      {"99999999999", {}},
  };
  for (const auto& entry : cases) EXPECT_EQ(parsePositiveWhole(entry.text), entry.expected) << entry.text;
}

// The limit is nine characters, counting sign and point. 99999.999 fills it exactly, while
// 123456.5 with three decimals would be "123456.500", ten characters, and is refused. The sign
// counts too: 1234567.0 fits and -1234567.0 does not.
TEST(NumberText, ValueFieldRefusesWhatTheLibraryWouldCut) {
  const struct {
    double value;
    int decimals;
    std::optional<std::string> expected;
  } cases[] = {
      {1.5, 3, "1.500"},           {-2.5, 1, "-2.5"}, {15, 0, "15"},
      {99999.999, 3, "99999.999"}, {123456.5, 3, {}}, {1234567, 3, {}},
      {1234567, 1, "1234567.0"},   {-1234567, 1, {}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(valueFieldText(entry.value, entry.decimals), entry.expected)
        << entry.value << " " << entry.decimals;
  }
}

// The form is that of %g, with six significant digits and no trailing zeros. 1234567 ms is
// 1234.567 s and becomes "1234.57". 31536000 s needs more than six digits before the point and so
// turns to the exponent form.
TEST(SecondsText, WritesWhatPercentGWrote) {
  const struct {
    long long ms;
    const char* expected;
  } cases[] = {
      {5000, "5"},
      {200, "0.2"},
      {2500, "2.5"},
      {1, "0.001"},
      {0, "0"},
      {1234567, "1234.57"},
      {31536000000, "3.1536e+07"},
      {100000, "100"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(seconds(std::chrono::milliseconds(entry.ms)), entry.expected) << entry.ms;
  }
}

// Exit code 2 is for a name that cannot be used as written, and 1 for a usable name whose device
// failed to open. The error decides, not the scheme: tcp addresses appear under both codes.
TEST(OpenFailure, AMalformedOrUnknownNameIsAUsageMistake) {
  const struct {
    const char* name;
    int error;
    int exitCode;
  } cases[] = {
      {"tcp://nohost", PONDRIX_ERR_INVALID_ARGUMENT, 2},
      {"foo://bar", PONDRIX_ERR_UNSUPPORTED, 2},
      {"tcp://10.0.0.7:4001", PONDRIX_ERR_NOT_FOUND, 1},
      {"tcp://10.0.0.7:4001", PONDRIX_ERR_TIMEOUT, 1},
      {"/dev/ttyUSB0", PONDRIX_ERR_BUSY, 1},
      {"/dev/ttyUSB0", PONDRIX_ERR_UNSUPPORTED_BAUD, 1},
  };
  for (const auto& entry : cases) {
    OpenFailure failure;
    failure.name = entry.name;
    failure.error = entry.error;
    EXPECT_EQ(openFailureExitCode(failure), entry.exitCode) << entry.name << " " << entry.error;
  }
}

// The tare text follows the tared flag, "12.50" or "0.00", so the two agree in every reading. An
// out-of-range net keeps the flag that weighing() gave it.
Reading at(const char* net, bool stable, bool tared) {
  Reading reading = weighing(net, tared ? "12.50" : "0.00", 2);
  reading.stable = stable;
  reading.tared = tared;
  return reading;
}

using Action = DemoSteps::Action;

// The first stable 0.00 asks for nothing, since there is no load to tare, and 12.50 has to be
// stable before Tare is given. A repeated reading gives None, so each command goes out once while
// the scale has yet to act on it. ClearTare likewise waits until -12.50 is stable, and the story
// ends with an untared 0.00.
TEST(DemoSteps, TaresASettledLoadThenClearsTheTareOnceTheLoadIsOff) {
  const struct {
    Reading reading;
    Action expected;
  } story[] = {
      {Reading{}, Action::None},
      {at("0.00", true, false), Action::None},
      {at("6.20", false, false), Action::None},
      {at("12.50", false, false), Action::None},
      {at("12.50", true, false), Action::Tare},
      {at("12.50", true, false), Action::None},
      {at("0.00", true, true), Action::None},
      {at("-12.50", false, true), Action::None},
      {at("-12.50", true, true), Action::ClearTare},
      {at("-12.50", true, true), Action::None},
      {at("0.00", true, false), Action::None},
  };
  // One object goes through all the rows, because each answer depends on the readings before it.
  // The rows cannot be reordered or run on their own.
  DemoSteps steps;
  for (const auto& step : story) {
    // Checked before every feed, so the story may finish on the last row and no earlier. The
    // stable, untared 0.00 near the start must not count as the return to zero.
    EXPECT_FALSE(steps.done());
    EXPECT_EQ(steps.feed(step.reading), step.expected) << step.reading.netText;
  }
  EXPECT_TRUE(steps.done());
  EXPECT_TRUE(steps.sawWeight() && steps.sawStable() && steps.sawTare() && steps.sawNegative() &&
              steps.backToZero());
}

TEST(DemoSteps, StaysPutWhenTheStoryStalls) {
  const struct {
    const char* name;
    std::vector<Reading> readings;
    bool stable, tare, negative;
  } cases[] = {
      {"never stable", {at("12.50", false, false), at("12.49", false, false)}, false, false, false},
      {"tare never shows",
       {at("12.50", true, false), at("12.50", true, false), at("0.00", true, false)},
       true,
       false,
       false},
      {"out of range is no weight",
       {at("--OL--", true, false), at("--UL--", true, false)},
       false,
       false,
       false},
      {"load never removed",
       {at("12.50", true, false), at("0.00", true, true), at("0.00", true, true)},
       true,
       true,
       false},
  };
  for (const auto& entry : cases) {
    // A fresh object for each case, so that steps reached in one story do not carry over into the
    // next.
    DemoSteps steps;
    for (const Reading& reading : entry.readings) steps.feed(reading);
    EXPECT_FALSE(steps.done()) << entry.name;
    EXPECT_EQ(steps.sawStable(), entry.stable) << entry.name;
    EXPECT_EQ(steps.sawTare(), entry.tare) << entry.name;
    EXPECT_EQ(steps.sawNegative(), entry.negative) << entry.name;
  }
}

}  // namespace
}  // namespace pondrix::cli
