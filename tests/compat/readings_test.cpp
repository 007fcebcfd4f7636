/*
 * Checks what Readings answers for the latest weight: number text, point number, tare, unit and
 * status flags. The tests put scale fields into kept_, readingValuesOf converts them for replies_,
 * and readings_ answers from there, reporting a net of the wrong length to log_. Call order
 * counts: stringWeight sets the point number and tareValue formats with it, so some tests call
 * weight() just for that effect.
 */
#include "compat/readings.h"

#include <gmock/gmock.h>

#include "compat/latest_replies.h"
#include "compat/text_pool.h"
#include "log/daily_log.h"
#include "protocol/pondrix_format.h"
#include "support/gbk.h"
#include "support/log_file.h"
#include "support/temp_dir.h"

namespace pondrix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ReadingsTest : public ::testing::Test {
 protected:
  // The fields as a line leaves them (the unit as it was), and what the
  // functions answer from.
  void store(const std::string& net, const std::string& status = "ZNG S",
             const std::string& tare = "  0.000") {
    kept_.tare = tare;
    kept_.net = net;
    kept_.status = status;
    // readings_ is built on replies_, not kept_, so a changed field has no effect until it is
    // converted and set here.
    replies_.setWeight(readingValuesOf(kept_));
  }
  // One field of a line, the others as they were.
  void storeOnly(std::optional<std::string> Measurement::*field, const std::string& text) {
    kept_.*field = text;
    replies_.setWeight(readingValuesOf(kept_));
  }
  // Turns null into a printable text, because building a std::string from a null pointer is
  // undefined. It also updates the point number, as stringWeight does.
  std::string weight() {
    const char* text = readings_.stringWeight();
    return text ? text : "(null)";
  }
  std::vector<std::string> logged() { return test::logMessages(dir_.path()); }

  test::TempDir dir_;
  DailyLog log_{dir_.path()};
  Measurement kept_;
  LatestReplies replies_;
  TextPool texts_;
  Readings readings_{replies_, texts_, log_};
};

TEST_F(ReadingsTest, BeforeAnyLineEverythingIsEmpty) {
  EXPECT_EQ(readings_.stringWeight(), nullptr);
  EXPECT_EQ(readings_.tareValue(), nullptr);
  EXPECT_EQ(readings_.weightUnit(), nullptr);
  EXPECT_EQ(readings_.pointNumber(), 3);
  EXPECT_FALSE(readings_.isZero() || readings_.isTare() || readings_.isStable() || readings_.isUnderRange() ||
               readings_.isOverRange());
  // Three calls returned null but one message is logged: a missing tare or unit is silent.
  EXPECT_THAT(logged(), ElementsAre(test::toGbk(u8"net value 数据返回空！")));
}

TEST_F(ReadingsTest, NetTextBecomesWeightAndPointNumber) {
  // The leading number is printed with the decimals found in the text. " 1.2.345" parses as 1.2 up
  // to the second point but counts 4 decimals, giving 1.2000; in "-  12.34" the blanks after the
  // sign stop the parse, giving 0.00.
  const struct {
    const char* net;
    const char* weight;
    int pointNumber;
  } cases[] = {
      {"  12.345", "12.345", 3}, {"-0012.34", "-12.34", 2}, {"   12345", "12345", 0},
      {" 1.2.345", "1.2000", 4}, {"-  12.34", "0.00", 2},   {"  0.0000", "0.0000", 4},
  };
  for (const auto& c : cases) {
    store(c.net);
    EXPECT_EQ(weight(), c.weight) << c.net;
    EXPECT_EQ(readings_.pointNumber(), c.pointNumber) << c.net;
  }
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ReadingsTest, NetTextOfWrongLengthGivesNullAndLogs) {
  store(" 12.345");
  EXPECT_EQ(readings_.stringWeight(), nullptr);
  store("  12.345", "ZNG U");
  // The status still ends in U, yet 4 characters instead of 8 give null: the length check outranks
  // the range marker.
  storeOnly(&Measurement::net, "12.3");
  EXPECT_EQ(readings_.stringWeight(), nullptr);  // even though under range
  EXPECT_THAT(logged(),
              ElementsAre(test::toGbk(u8"net value 数据返回空！"), test::toGbk(u8"net value 数据返回空！")));
}

TEST_F(ReadingsTest, RangeStatusReplacesTheNumberAndLeavesPointNumber) {
  store("  1234.5");
  // Sets the point number to 1, which the range markers below must leave alone.
  weight();
  ASSERT_EQ(readings_.pointNumber(), 1);
  store(" 1234.5 ", "  G U");
  EXPECT_EQ(weight(), "--UL--");
  EXPECT_TRUE(readings_.isUnderRange());
  store("  1234.5", "  G O");
  EXPECT_EQ(weight(), "--OL--");
  EXPECT_TRUE(readings_.isOverRange());
  EXPECT_EQ(readings_.pointNumber(), 1);
}

TEST_F(ReadingsTest, TareUsesThePointNumberOfTheLastWeight) {
  store("  12.345", "ZNG S", "  1.500");
  EXPECT_STREQ(readings_.tareValue(), "1.500");
  store("   123.4", "ZNG S", "  1.567");
  // Without this call the tare would still be printed with 3 decimals; 123.4 makes it one, so
  // 1.567 rounds to 1.6.
  weight();
  EXPECT_STREQ(readings_.tareValue(), "1.6");
  // At 3 decimals this tare would be 123456.000, which is 10 characters, so the last zero is lost.
  store("  12.345", "ZNG S", " 123456");
  weight();
  EXPECT_STREQ(readings_.tareValue(), "123456.00");  // cut to 9 characters
  storeOnly(&Measurement::tare, "1.5");
  EXPECT_EQ(readings_.tareValue(), nullptr);
}

TEST_F(ReadingsTest, UnitIsReturnedOnlyWhenTwoCharacters) {
  storeOnly(&Measurement::unit, "kg");
  const char* unit = readings_.weightUnit();
  ASSERT_NE(unit, nullptr);
  EXPECT_STREQ(unit, "kg");
  storeOnly(&Measurement::unit, "g");
  EXPECT_EQ(readings_.weightUnit(), nullptr);
  storeOnly(&Measurement::unit, "lb");
  EXPECT_STREQ(readings_.weightUnit(), "lb");
  EXPECT_STREQ(unit, "kg");  // an earlier text stays valid and unchanged
}

TEST_F(ReadingsTest, FlagsReadTheirStatusPositions) {
  // Zero needs 'Z' at position 0, stable 'S', under 'U' and over 'O' at position 4. Tare is the
  // inverse kind: anything but 'G' at position 2 counts, so even an empty status reads as tared.
  const struct {
    const char* status;
    bool zero, tare, stable, under, over;
  } cases[] = {
      {"ZNG S", true, false, true, false, false}, {" NT M", false, true, false, false, false},
      {"Z G U", true, false, false, true, false}, {"  G O", false, false, false, false, true},
      {"ZN", true, true, false, false, false},     // position 2 is the terminating NUL: not 'G'
      {"ZNGS", true, false, false, false, false},  // position 4 is the terminating NUL
      {"", false, true, false, false, false},
  };
  for (const auto& c : cases) {
    storeOnly(&Measurement::status, c.status);
    EXPECT_EQ(readings_.isZero(), c.zero) << c.status;
    EXPECT_EQ(readings_.isTare(), c.tare) << c.status;
    EXPECT_EQ(readings_.isStable(), c.stable) << c.status;
    EXPECT_EQ(readings_.isUnderRange(), c.under) << c.status;
    EXPECT_EQ(readings_.isOverRange(), c.over) << c.status;
  }
}

TEST_F(ReadingsTest, FourCharacterStatusStillReportsANumber) {
  store("  12.345", "ZNGS");
  EXPECT_EQ(weight(), "12.345");
}

TEST_F(ReadingsTest, ReturnedTextsStayValidAndDoNotGrowWithCalls) {
  store("  12.345");
  const char* first = readings_.stringWeight();
  store("  12.346");
  const char* second = readings_.stringWeight();
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "12.345");
  EXPECT_STREQ(second, "12.346");
  // Compares pointers, not characters: an unchanged weight must return the same stored text
  // instead of a new copy per call.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(readings_.stringWeight(), second);
}

}  // namespace
}  // namespace pondrix
