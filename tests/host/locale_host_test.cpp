// A host that set a decimal-comma locale (every Qt or GTK program does at
// start-up) through both interfaces: the weights it reads and the values it
// sends must be the scale's own, with '.' as the point. The locale is
// process-wide, so this program runs on its own.
#include <gmock/gmock.h>

#include <clocale>
#include <cstdio>

#include "pondrix.h"
#include "pondrix_session.h"
#include "session/session_fixture.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::onWire;
using test::printable;
using test::weightLine;

class DecimalCommaHost : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    static const test::TempDir logs;
    static const test::WorkingDirectory inside(logs.path());
  }
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
        << GetParam() << " is not installed (scripts/install-deps.sh generates it)";
    // The premise: this locale would write and read 1,5.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    ASSERT_STREQ(text, "1,5");
    scale_ = test::openScaleSide();
  }
  void TearDown() override {
    CloseScale();
    std::setlocale(LC_ALL, "C");
  }

  std::unique_ptr<test::ScaleSide> scale_;
};

TEST_P(DecimalCommaHost, CompatibilityFunctionsReadAndSendThePoint) {
  ASSERT_EQ(OpenDevice(scale_->libraryDevice().c_str(), 9600), 1);
  scale_->send(onWire(weightLine("  1.250", "  12.345", "kg", "  N S")));
  ASSERT_TRUE(eventually([] { return printable(GetStringWeight()) == "12.345"; }))
      << printable(GetStringWeight());
  EXPECT_EQ(printable(GetTareValue()), "1.250");
  EXPECT_EQ(GetPointNumer(), 3);
  EXPECT_EQ(SetPreTare(1.5), 1);
  EXPECT_EQ(SetCalibration(2.25), 1);
  const std::string expected = "pTARE:1.500#\r\nKCAL:2.250#\r\n";
  EXPECT_EQ(scale_->receive(expected.size(), 10s), expected);
}

TEST_P(DecimalCommaHost, SessionsReadAndSendThePoint) {
  test::ScopedSession session;
  const pondrix_options options = test::quickOptions();
  ASSERT_EQ(session.open(scale_->libraryDevice(), &options), PONDRIX_OK);
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  ASSERT_EQ(session.nextWhileSending(
                [&] {
                  scale_->send(onWire(weightLine("  1.250", "  12.345", "kg", "  N S")));
                  return true;
                },
                &reading),
            PONDRIX_OK);
  EXPECT_DOUBLE_EQ(reading.net, 12.345);
  EXPECT_DOUBLE_EQ(reading.tare, 1.25);
  EXPECT_STREQ(reading.net_text, "12.345");
  EXPECT_STREQ(reading.tare_text, "1.250");
  EXPECT_EQ(pondrix_preset_tare(session.get(), 1.5), PONDRIX_OK);
  EXPECT_EQ(pondrix_calibrate(session.get(), 2.25), PONDRIX_OK);
  const std::string expected = "pTARE:1.500#\r\nKCAL:2.250#\r\n";
  EXPECT_EQ(scale_->receive(expected.size(), 10s), expected);
}

INSTANTIATE_TEST_SUITE_P(Locales, DecimalCommaHost, ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"));

}  // namespace
}  // namespace pondrix
