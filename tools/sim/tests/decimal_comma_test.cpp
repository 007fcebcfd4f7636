// The sim under a decimal-comma C locale: the lines it sends and the values
// it reads from commands keep '.' as the point, as a scale's do. Each case
// sets the locale and puts "C" back after.
#include <gmock/gmock.h>

#include <clocale>
#include <cstdio>

#include "sim/command_parser.h"
#include "sim/line_format.h"
#include "sim/plain_number.h"

namespace pondrix::sim {
namespace {

class DecimalCommaProcess : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
        << GetParam() << " is not installed (scripts/install-deps.sh generates it)";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    ASSERT_STREQ(text, "1,5");
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(DecimalCommaProcess, WeightFieldsCarryThePoint) {
  EXPECT_EQ(fieldText(12.345, 3, 8), "  12.345");
  EXPECT_EQ(fieldText(-1.5, 2, 7), "  -1.50");
  EXPECT_EQ(fieldText(123456789.0, 2, 7), "9999.99");
}

TEST_P(DecimalCommaProcess, NumbersAreReadWithThePoint) {
  EXPECT_EQ(parseNumber(" 1.500"), 1.5);
  EXPECT_EQ(parseNumber("1,500"), std::nullopt);
  CommandParser parser;
  const std::vector<Command> commands = parser.feed("pTARE:1.500#\r\nKCAL:2.250#\r\n");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, CommandKind::PresetTare);
  EXPECT_DOUBLE_EQ(commands[0].value, 1.5);
  EXPECT_EQ(commands[1].kind, CommandKind::Calibrate);
  EXPECT_DOUBLE_EQ(commands[1].value, 2.25);
}

INSTANTIATE_TEST_SUITE_P(Locales, DecimalCommaProcess, ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"));

}  // namespace
}  // namespace pondrix::sim
