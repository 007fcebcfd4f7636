/*
 * Tables of inputs and expected results pin down how numbers become command text and how net text
 * becomes a number and a count of decimals.
 */
#include "api/value_text.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace pondrix {
namespace {

// The cut comes after the rounding: 1234567.0 with 3 decimals prints as 1234567.000, and its first
// nine characters are 1234567.0.
TEST(ValueText, FormatsCorrectlyRoundedAndCutToNineCharacters) {
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {12.345, 3, "12.345"},
      {0.125, 2, "0.12"},  // exact tie goes to the even digit
      {2.5, 0, "2"},
      {2.675, 2, "2.67"},  // the double lies just below 2.675
      {-2.5, 1, "-2.5"},
      {1.5, 3, "1.500"},
      {15.0, 2, "15.00"},
      {1234567.0, 3, "1234567.0"},
      {123456.0, 3, "123456.00"},
      {-0.0, 1, "-0.0"},
      {1e300, 2, "100000000"},
      {std::numeric_limits<double>::infinity(), 2, "inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatValueText(c.value, c.decimals), c.expected) << c.value << " with " << c.decimals;
  }
  EXPECT_LE(formatValueText(std::nan(""), 3).size(), kValueTextMax);
}

// A second point is not counted: in " 1.2.345" the characters 2, 3, 4 and 5 give 4.
TEST(ValueText, CountsCharactersAfterTheFirstPoint) {
  const struct {
    const char* net;
    int decimals;
  } cases[] = {
      {"  12.345", 3}, {"-0012.34", 2}, {"   12345", 0}, {" 1.2.345", 4},
      {"12345678", 0}, {".1234567", 7}, {"1234567.", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(countDecimals(c.net), c.decimals) << c.net;
}

// Leading blanks are skipped and parsing stops at the first character that does not fit, so "  12
// 345" gives 12 and "-  12.34" gives 0.
TEST(ValueText, ParsesWithStrtodSemantics) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"  12.345", 12.345}, {"-0012.34", -12.34}, {" 1.2.345", 1.2},  {"-  12.34", 0.0},
      {"   +5.50", 5.5},    {"abcdefgh", 0.0},    {"  12 345", 12.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseValue(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace pondrix
