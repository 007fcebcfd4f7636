/*
 * Checks the loads that option texts and scripts give over time, and that malformed ones are
 * refused. Both parsers return a LoadScenario, which the tests then ask for the load at chosen
 * seconds; errors come as std::invalid_argument.
 */
#include "sim/load_scenario.h"

#include <gmock/gmock.h>

#include <sstream>

namespace pondrix::sim {
namespace {

TEST(LoadScenario, OptionsGiveTheirLoadsOverTime) {
  // In cycle:3:1:2 the load of 3 is on for one second and off for two, so 3.2 falls in the second
  // round's loaded part and 4.5 in its empty part. A ramp holds its end value afterwards, and a
  // walk with step 0 stays put.
  const struct {
    const char* text;
    std::vector<std::pair<double, double>> expected;  // seconds, load
  } cases[] = {
      {"steady:5", {{0, 5}, {100, 5}}},
      {"steady:-1.5", {{0, -1.5}}},
      {"ramp:0:10:2", {{0, 0}, {1, 5}, {2, 10}, {9, 10}}},
      {"ramp:10:4:3", {{0, 10}, {1.5, 7}, {3, 4}}},
      {"cycle:3:1:2", {{0, 3}, {0.5, 3}, {1.5, 0}, {2.9, 0}, {3.2, 3}, {4.5, 0}}},
      {"walk:10:0", {{0, 10}, {1, 10}}},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<LoadScenario> load = parseLoadOption(c.text, 1);
    for (const auto& [seconds, expected] : c.expected) {
      EXPECT_DOUBLE_EQ(load->loadAt(seconds), expected) << c.text << " at " << seconds;
    }
  }
}

TEST(LoadScenario, WalkWandersAroundItsCentre) {
  const std::unique_ptr<LoadScenario> walk = parseLoadOption("walk:10:0.5", 3);
  double lowest = 10;
  double highest = 10;
  for (int i = 0; i < 5000; ++i) {
    const double load = walk->loadAt(i * 0.1);
    lowest = std::min(lowest, load);
    highest = std::max(highest, load);
  }
  // Each step pulls a tenth of the way back, so it stays within 10 steps.
  EXPECT_GE(lowest, 5.0);
  // Ten steps of 0.5 on either side of 10 give the limits 5 and 15. The next two checks make sure
  // it strays more than one step each way.
  EXPECT_LE(highest, 15.0);
  EXPECT_LT(lowest, 9.5);
  EXPECT_GT(highest, 10.5);
}

TEST(LoadScenario, BadOptionsSaySo) {
  // Besides missing, extra and unreadable numbers, this covers a ramp lasting no time, a negative
  // step, cycle times of zero or less, and exponent notation.
  const char* cases[] = {"",         "steady",     "steady:",   "steady:x",    "steady:1:2",
                         "ramp:0:1", "ramp:0:1:0", "walk:1:-1", "cycle:1:0:1", "cycle:1:1:-1",
                         "fly:1",    "steady:1e3"};
  for (const char* text : cases) EXPECT_THROW(parseLoadOption(text, 1), std::invalid_argument) << text;
}

TEST(LoadScenario, ScriptHoldsEachLoadFromItsTime) {
  std::istringstream script(
      "# a box is put on, then a second one\n"
      "\n"
      "0.5 2.0\n"
      "  2   4.5   # both\n"
      "1 3\n");
  const std::unique_ptr<LoadScenario> load = parseLoadScript(script);
  // The script's last line is out of order on purpose: at second 1 the load is 3, and the line for
  // second 2 still takes over later. Before the first entry the load is 0.
  const std::pair<double, double> expected[] = {{0, 0}, {0.5, 2}, {0.9, 2}, {1, 3}, {2, 4.5}, {50, 4.5}};
  for (const auto& [seconds, value] : expected) EXPECT_DOUBLE_EQ(load->loadAt(seconds), value) << seconds;
}

TEST(LoadScenario, BadScriptLinesAreNamed) {
  // Lines count from one. The second script starts with a good line, so a parser that always
  // blamed the first would fail.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {{"1\n", "script line 1"},
               {"0 1\nx 2\n", "script line 2"},
               {"0 1 2\n", "script line 1"},
               {"-1 2\n", "script line 1"}};
  for (const auto& c : cases) {
    std::istringstream script(c.text);
    try {
      parseLoadScript(script);
      // Reached only if the parser accepted the text.
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.line));
    }
  }
}

}  // namespace
}  // namespace pondrix::sim
