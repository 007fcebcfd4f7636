/*
 * Pins down how numbers become text and text becomes numbers, mostly through tables of inputs and
 * exact results. On the writing side, formatValueText limits its result to kValueTextMax
 * characters, while fixedText and fixedTextInto are compared with snprintf, the latter also in
 * buffers too small for the result. On the reading side, parseValue gives 0 when there is no
 * number, leadingNumber gives nullopt instead, and wholeNumber also refuses text with anything
 * left over. The tests share no state and can run in any order.
 */
#include "protocol/value_text.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "protocol/number_text.h"

namespace pondrix {
namespace {

// The cut comes after the rounding and drops characters without rounding again: 1234567.0 with 3
// decimals is "1234567.000", whose first nine characters are "1234567.0".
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
  // Just the length is checked, as the text for NaN and its sign can differ between platforms.
  EXPECT_LE(formatValueText(std::nan(""), 3).size(), kValueTextMax);
}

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

// Leading spaces are skipped and reading stops at the first character that does not fit, so "  12
// 345" gives 12. A sign must touch its digits: "-  12.34" holds no number and gives 0.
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

// The locale-free formatting must write what "%.*f" writes in the "C"
// locale (this program never sets another), digit for digit.
TEST(NumberText, FixedTextMatchesPrintfInTheCLocale) {
  std::mt19937_64 random(20261224);
  std::uniform_real_distribution<double> magnitude(-8.0, 8.0);
  std::uniform_int_distribution<int> decimals(0, 7);
  for (int i = 0; i < 20000; ++i) {
    // Drawing the exponent evenly covers tiny and large values alike, from 1e-8 to 1e8, with the
    // sign alternating. A small negative value that rounds to zero must keep its minus sign, as
    // printf does.
    const double value = std::copysign(std::pow(10.0, magnitude(random)), (i % 2) ? 1.0 : -1.0);
    const int places = decimals(random);
    char expected[512];
    std::snprintf(expected, sizeof expected, "%.*f", places, value);
    ASSERT_EQ(text::fixedText(value, places), expected) << value << " with " << places;
    char into[512];
    // The returned length leaves out the closing NUL.
    ASSERT_EQ(text::fixedTextInto(value, places, into, sizeof into), std::strlen(expected));
    ASSERT_STREQ(into, expected) << value << " with " << places;
  }
  char wide[2048];
  std::snprintf(wide, sizeof wide, "%.*f", 1200, 0.1);
  EXPECT_EQ(text::fixedText(0.1, 1200), wide);
  // printf treats a negative precision as if none were given, which means six decimals.
  EXPECT_EQ(text::fixedText(2.5, -1), "2.500000");
}

// The buffer form cuts to its room, the zeros beyond the exact digits too.
TEST(NumberText, FixedTextIntoCutsToTheBuffer) {
  // The capacity includes the closing NUL: 4 leaves room for "12.", and 1 for an empty text. The
  // result is the length written, unlike snprintf, which returns the full length.
  const struct {
    double value;
    int decimals;
    std::size_t capacity;
    const char* expected;
  } cases[] = {
      {12.345, 3, 16, "12.345"}, {12.345, 3, 4, "12."}, {1e300, 2, 10, "100000000"},
      {0.5, 1200, 8, "0.50000"}, {2.5, -1, 1, ""},
  };
  for (const auto& c : cases) {
    char out[32];
    // Filling the buffer with 'x' makes a missing NUL show up in the comparison.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(text::fixedTextInto(c.value, c.decimals, out, c.capacity), std::strlen(c.expected));
    EXPECT_STREQ(out, c.expected) << c.value << " into " << c.capacity;
  }
}

// nullopt keeps "no number" apart from a real 0. An exponent is read, so "1e3kg" gives 1000, while
// a comma ends the number and "12,5" gives 12.
TEST(NumberText, LeadingNumberReadsAsStrtodDoes) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {" \t 12.5", 12.5},    {"+3", 3.0},           {"-.5x", -0.5},     {"1e3kg", 1000.0},
      {"--1", std::nullopt}, {"+-1", std::nullopt}, {"", std::nullopt}, {"  .", std::nullopt},
      {"12,5", 12.0},        {"- 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::leadingNumber(c.text), c.value) << c.text;
}

// Stricter than strtod: a leading space, "inf" and hexadecimal are refused, and so is "1e999",
// which is too large for a double.
TEST(NumberText, WholeNumberTakesOnlyAWholeFiniteDecimal) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5},           {"-2", -2.0},           {"+0.25", 0.25},
      {"3e2", 300.0},         {" 1", std::nullopt},   {"1,5", std::nullopt},
      {"inf", std::nullopt},  {"0x10", std::nullopt}, {"1e999", std::nullopt},
      {"1.5.", std::nullopt}, {"", std::nullopt},     {"--1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::wholeNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace pondrix
