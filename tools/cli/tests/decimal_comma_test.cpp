// The tool's numbers under a decimal-comma C locale. The tool itself never
// calls setlocale, but the helpers are the library's and must not depend on
// who does: each case sets the locale and puts "C" back after.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "cli/number_text.h"
#include "cli/seconds_text.h"

namespace pondrix::cli {
namespace {

using std::chrono::milliseconds;

class DecimalCommaProcess : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
        << GetParam() << " is not installed (scripts/install-deps.sh generates it)";
    // The premise: printf in this locale writes a comma.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    ASSERT_STREQ(text, "1,5");
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(DecimalCommaProcess, TypedNumbersKeepThePoint) {
  EXPECT_EQ(parseNumber("1.5"), 1.5);
  EXPECT_EQ(parseNumber("-0.25"), -0.25);
  EXPECT_EQ(parseNumber("1,5"), std::nullopt);
}

TEST_P(DecimalCommaProcess, ValueFieldsAreWrittenWithThePoint) {
  EXPECT_EQ(valueFieldText(1.5, 3), "1.500");
  EXPECT_EQ(valueFieldText(2.25, 2), "2.25");
  EXPECT_EQ(valueFieldText(123456.5, 3), std::nullopt);
}

TEST_P(DecimalCommaProcess, SecondsAreWrittenWithThePoint) {
  EXPECT_EQ(seconds(milliseconds(2500)), "2.5");
  EXPECT_EQ(seconds(milliseconds(200)), "0.2");
}

INSTANTIATE_TEST_SUITE_P(Locales, DecimalCommaProcess, ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"));

}  // namespace
}  // namespace pondrix::cli
