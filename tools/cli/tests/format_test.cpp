// The monitor's text line, its JSON object, the checks on typed numbers and
// the demo's story, each fed with tables of readings or texts.
#include <gtest/gtest.h>

#include <vector>

#include "demo_steps.h"
#include "number_text.h"
#include "reading_format.h"

namespace pondrix::cli {
namespace {

Reading weighing(const char* net, const char* tare, int decimals) {
  Reading reading;
  reading.net = net;
  reading.tare = tare;
  reading.unit = "kg";
  reading.decimals = decimals;
  return reading;
}

Reading withFlags(Reading reading, bool zero, bool tared, bool stable, bool under, bool over) {
  reading.zero = zero;
  reading.tared = tared;
  reading.stable = stable;
  reading.under = under;
  reading.over = over;
  return reading;
}

TEST(MonitorLine, ShowsFieldsInFixedColumnsAndSetFlagsByName) {
  const struct {
    Reading reading;
    std::string expected;
  } cases[] = {
      {Reading{}, "net         -     tare         -  point 3  flags: none"},
      {weighing("12.500", "0.000", 3), "net    12.500 kg  tare     0.000  point 3  flags: none"},
      {withFlags(weighing("0.00", "0.00", 2), true, false, true, false, false),
       "net      0.00 kg  tare      0.00  point 2  flags: zero stable"},
      {withFlags(weighing("-2.5", "2.5", 1), false, true, true, false, false),
       "net      -2.5 kg  tare       2.5  point 1  flags: tare stable"},
      {withFlags(weighing("--UL--", "0.000", 3), false, false, false, true, false),
       "net    --UL-- kg  tare     0.000  point 3  flags: under"},
      {withFlags(weighing("--OL--", "0", 0), true, true, true, false, true),
       "net    --OL-- kg  tare         0  point 0  flags: zero tare stable over"},
      {weighing("123456", "100", 0), "net    123456 kg  tare       100  point 0  flags: none"},
  };
  for (const auto& entry : cases) EXPECT_EQ(monitorLine(entry.reading), entry.expected);
}

TEST(ReadingJson, KeepsTextsAndGivesTheNetAsANumber) {
  const nlohmann::json empty = readingJson(Reading{});
  EXPECT_TRUE(empty["net"].is_null());
  EXPECT_TRUE(empty["value"].is_null());
  EXPECT_TRUE(empty["unit"].is_null());
  EXPECT_TRUE(empty["tare"].is_null());
  EXPECT_EQ(empty["decimals"], 3);

  const struct {
    Reading reading;
    const char* net;
    std::optional<double> value;
    bool under;
    bool over;
  } cases[] = {
      {weighing("12.500", "1.250", 3), "12.500", 12.5, false, false},
      {weighing("-0.40", "0.40", 2), "-0.40", -0.4, false, false},
      {weighing("7", "0", 0), "7", 7.0, false, false},
      {withFlags(weighing("--UL--", "0.000", 3), false, false, false, true, false), "--UL--", std::nullopt, true,
       false},
      {withFlags(weighing("--OL--", "0.000", 3), false, false, false, false, true), "--OL--", std::nullopt, false,
       true},
  };
  for (const auto& entry : cases) {
    // Through text and back, as a script reads it.
    const nlohmann::json parsed = nlohmann::json::parse(readingJson(entry.reading).dump());
    EXPECT_EQ(parsed["net"], entry.net);
    if (entry.value) {
      EXPECT_DOUBLE_EQ(parsed["value"].get<double>(), *entry.value);
    } else {
      EXPECT_TRUE(parsed["value"].is_null()) << entry.net;
    }
    EXPECT_EQ(parsed["unit"], "kg");
    EXPECT_EQ(parsed["tare"], *entry.reading.tare);
    EXPECT_EQ(parsed["decimals"], entry.reading.decimals);
    EXPECT_EQ(parsed["under"], entry.under);
    EXPECT_EQ(parsed["over"], entry.over);
  }
}

TEST(ReadingJson, ReportsEachFlagUnderItsOwnName) {
  const nlohmann::json flags = readingJson(withFlags(weighing("0.0", "1.0", 1), true, true, false, false, false));
  EXPECT_EQ(flags["zero"], true);
  EXPECT_EQ(flags["tared"], true);
  EXPECT_EQ(flags["stable"], false);
  EXPECT_EQ(flags["under"], false);
  EXPECT_EQ(flags["over"], false);
}

TEST(NumberText, AcceptsWholeDecimalTextsOnly) {
  const struct {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"1.5", 1.5}, {"-2", -2.0},        {"0", 0.0},          {"3e2", 300.0},       {"+.25", 0.25},
      {"", {}},     {"abc", {}},         {"1.5kg", {}},       {" 1", {}},           {"1 ", {}},
      {"inf", {}},  {"nan", {}},         {"0x10", {}},        {"1e999", {}},        {"1,5", {}},
      {"-", {}},    {".", {}},
  };
  for (const auto& entry : cases) EXPECT_EQ(parseNumber(entry.text), entry.expected) << entry.text;
}

TEST(NumberText, PositiveWholeNumbersFitAnInt) {
  const struct {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {"9600", 9600}, {"1", 1},       {"2147483647", 2147483647}, {"2147483648", {}}, {"0", {}},
      {"-9600", {}},  {"96.00", {}},  {"fast", {}},               {"", {}},           {"99999999999", {}},
  };
  for (const auto& entry : cases) EXPECT_EQ(parsePositiveWhole(entry.text), entry.expected) << entry.text;
}

TEST(NumberText, ValueFieldRefusesWhatTheLibraryWouldCut) {
  const struct {
    double value;
    int decimals;
    std::optional<std::string> expected;
  } cases[] = {
      {1.5, 3, "1.500"},          {-2.5, 1, "-2.5"},  {15, 0, "15"},          {99999.999, 3, "99999.999"},
      {123456.5, 3, {}},          {1234567, 3, {}},   {1234567, 1, "1234567.0"}, {-1234567, 1, {}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(valueFieldText(entry.value, entry.decimals), entry.expected) << entry.value << " " << entry.decimals;
  }
}

Reading at(const char* net, bool stable, bool tared) {
  Reading reading = weighing(net, tared ? "12.50" : "0.00", 2);
  reading.stable = stable;
  reading.tared = tared;
  return reading;
}

using Action = DemoSteps::Action;

TEST(DemoSteps, TaresASettledLoadThenClearsTheTareOnceTheLoadIsOff) {
  const struct {
    Reading reading;
    Action expected;
  } story[] = {
      {Reading{}, Action::None},               {at("0.00", true, false), Action::None},
      {at("6.20", false, false), Action::None}, {at("12.50", false, false), Action::None},
      {at("12.50", true, false), Action::Tare},  {at("12.50", true, false), Action::None},
      {at("0.00", true, true), Action::None},    {at("-12.50", false, true), Action::None},
      {at("-12.50", true, true), Action::ClearTare}, {at("-12.50", true, true), Action::None},
      {at("0.00", true, false), Action::None},
  };
  DemoSteps steps;
  for (const auto& step : story) {
    EXPECT_FALSE(steps.done());
    EXPECT_EQ(steps.feed(step.reading), step.expected) << *step.reading.net;
  }
  EXPECT_TRUE(steps.done());
  EXPECT_TRUE(steps.sawWeight() && steps.sawStable() && steps.sawTare() && steps.sawNegative() && steps.backToZero());
}

TEST(DemoSteps, StaysPutWhenTheStoryStalls) {
  const struct {
    const char* name;
    std::vector<Reading> readings;
    bool stable, tare, negative;
  } cases[] = {
      {"never stable", {at("12.50", false, false), at("12.49", false, false)}, false, false, false},
      {"tare never shows", {at("12.50", true, false), at("12.50", true, false), at("0.00", true, false)}, true, false,
       false},
      {"out of range is no weight", {at("--OL--", true, false), at("--UL--", true, false)}, false, false, false},
      {"load never removed", {at("12.50", true, false), at("0.00", true, true), at("0.00", true, true)}, true, true,
       false},
  };
  for (const auto& entry : cases) {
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
