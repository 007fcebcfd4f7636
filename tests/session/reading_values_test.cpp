// A weight line's fields as a session reports them.
#include <gmock/gmock.h>

#include "protocol/pondrix_format.h"

namespace pondrix {
namespace {

// Fills all four fields; a default Measurement, used at the end, has none of them set.
Measurement measurement(const char* tare, const char* net, const char* unit, const char* status) {
  Measurement m;
  m.tare = tare;
  m.net = net;
  m.unit = unit;
  m.status = status;
  return m;
}

// The status is read by position: a leading Z sets zero, N in third place means tared where G does
// not, and S in last place means stable. O or U in that last place replaces the net text with
// "--OL--" or "--UL--" and its value with 0, so the "  99.999" on the line is not reported as a
// weight.
TEST(ReadingValues, TextsValuesAndFlagsFromTheFields) {
  const struct {
    Measurement in;
    const char* netText;
    double net;
    const char* tareText;
    int decimals;
    bool zero, tared, stable, under, over;
  } cases[] = {
      {measurement("  0.000", "  12.345", "kg", "  G S"), "12.345", 12.345, "0.000", 3, false, false, true,
       false, false},
      {measurement("   1.50", "   -2.25", "lb", "  N M"), "-2.25", -2.25, "1.50", 2, false, true, false,
       false, false},
      {measurement("  0.000", "   0.000", "kg", "Z G S"), "0.000", 0.0, "0.000", 3, true, false, true, false,
       false},
      {measurement("  0.000", "  99.999", "kg", "  G O"), "--OL--", 0.0, "0.000", 3, false, false, false,
       false, true},
      {measurement("  0.000", "  -9.999", "kg", "  G U"), "--UL--", 0.0, "0.000", 3, false, false, false,
       true, false},
      // A field cut short by a NUL on the line is no usable value.
      {measurement("  0.000", "  1", "kg", "  G S"), "", 0.0, "0.000", 3, false, false, true, false, false},
  };
  // The net field labels every failure, so each row must set it and keep it distinct.
  for (const auto& c : cases) {
    const ReadingValues values = readingValuesOf(c.in);
    EXPECT_STREQ(values.netText, c.netText) << *c.in.net;
    EXPECT_DOUBLE_EQ(values.net, c.net) << *c.in.net;
    EXPECT_STREQ(values.tareText, c.tareText) << *c.in.net;
    EXPECT_EQ(values.decimals, c.decimals) << *c.in.net;
    EXPECT_EQ(values.zero, c.zero) << *c.in.net;
    EXPECT_EQ(values.tared, c.tared) << *c.in.net;
    EXPECT_EQ(values.stableFlag, c.stable) << *c.in.net;
    EXPECT_EQ(values.underRange, c.under) << *c.in.net;
    EXPECT_EQ(values.overRange, c.over) << *c.in.net;
    // The unit is passed on as it stands, with no trimming expected.
    EXPECT_STREQ(values.unit, c.in.unit->c_str());
  }
  // Fields that were never set must give an empty text, not a failure.
  EXPECT_STREQ(readingValuesOf(Measurement{}).netText, "");
  EXPECT_FALSE(readingValuesOf(Measurement{}).tared);  // no status: no flag
}

}  // namespace
}  // namespace pondrix
