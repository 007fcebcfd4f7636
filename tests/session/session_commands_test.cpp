// Commands that change the weighing: refused unless the scale is live, and
// confirmed only by a later weight line that shows their own effect.
#include <cmath>
#include <functional>
#include <future>

#include "session/session_fixture.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::onWire;
using test::ScopedSession;
using test::weightLine;

// Status: 0 'Z' at zero, 2 'G' without / 'N' with a tare, 4 'S' stable.
std::string line(const char* tare, const char* net, const char* status) {
  return onWire(weightLine(tare, net, "kg", status));
}
const std::string kUntared = line("  0.000", "   5.000", "  G S");
const std::string kTaredTwo = line("  2.000", "   3.000", "  N S");
const std::string kTaredOneAndAHalf = line("  1.500", "   3.500", "  N S");
const std::string kEmptyTaredTwo = line("  2.000", "  -2.000", "  N S");
const std::string kEmptyUntared = line("  0.000", "   0.000", "Z G S");
const std::string kCalibrated = line("  0.000", "   2.250", "  G S");

class SessionCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scale_ = test::openScaleSide();
    const pondrix_options options = test::quickOptions(5000);
    ASSERT_EQ(session_.open(scale_->libraryDevice(), &options), PONDRIX_OK);
  }
  // Sends a line and waits until the session has decoded it.
  void show(const std::string& weightLine) {
    const std::uint64_t before = session_.read().sequence;
    scale_->send(weightLine);
    ASSERT_TRUE(eventually([&] { return session_.read().sequence > before; }));
  }

  std::unique_ptr<test::ScaleSide> scale_;
  ScopedSession session_;
};

struct ConfirmCase {
  const char* name;
  const std::string& before;
  std::function<int(pondrix_scale*)> command;
  std::string bytes;
  const std::string& unchanged;  // what a scale that ignored it keeps sending
  const std::string& after;      // what it sends once it acted
};

TEST_F(SessionCommandTest, AConfirmationNeedsTheCommandsOwnEffectInALaterLine) {
  const ConfirmCase cases[] = {
      {"preset tare on a scale tared with another value", kTaredTwo,
       [](pondrix_scale* s) { return pondrix_preset_tare(s, 1.5); }, "pTARE:1.500#\r\n", kTaredTwo,
       kTaredOneAndAHalf},
      {"tare key on an empty tared platform clears it", kEmptyTaredTwo, pondrix_tare, "T3\r\n",
       kEmptyTaredTwo, kEmptyUntared},
      {"tare key where no tare was", kUntared, pondrix_tare, "T3\r\n", kUntared, kTaredTwo},
      {"tare key replacing a tare", kTaredTwo, pondrix_tare, "T3\r\n", kTaredTwo, kTaredOneAndAHalf},
      {"preset tare of 0 clears the tare", kTaredTwo,
       [](pondrix_scale* s) { return pondrix_preset_tare(s, 0); }, "pTARE:0.000#\r\n", kTaredTwo, kUntared},
      {"zero", kUntared, pondrix_zero, "Z4\r\n", kUntared, kEmptyUntared},
      {"calibration", kUntared, [](pondrix_scale* s) { return pondrix_calibrate(s, 2.25); },
       "KCAL:2.250#\r\n", kUntared, kCalibrated},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.before);
    ASSERT_EQ(c.command(session_.get()), PONDRIX_OK);
    EXPECT_EQ(scale_->receive(c.bytes.size(), 5000ms), c.bytes);
    EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 0), PONDRIX_ERR_TIMEOUT);
    show(c.unchanged);
    EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 100), PONDRIX_ERR_TIMEOUT);
    auto confirmed = std::async(std::launch::async, [&] {
      pondrix_reading reading;
      pondrix_reading_init(&reading);
      const int result = session_.wait(PONDRIX_WAIT_CONFIRMED, 10000, &reading);
      return std::make_pair(result, reading.sequence);
    });
    show(c.after);
    const auto [result, sequence] = confirmed.get();
    EXPECT_EQ(result, PONDRIX_OK);
    EXPECT_EQ(sequence, session_.read().sequence);
  }
}

TEST_F(SessionCommandTest, TheLastCommandIsTheOneConfirmed) {
  show(kUntared);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 0), PONDRIX_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(pondrix_tare(session_.get()), PONDRIX_OK);
  show(kTaredTwo);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 0), PONDRIX_OK);
  ASSERT_EQ(pondrix_preset_tare(session_.get(), 1.5), PONDRIX_OK);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 100),
            PONDRIX_ERR_TIMEOUT);  // the tare's line does not count
  pondrix_settings settings;
  pondrix_settings_init(&settings);
  ASSERT_EQ(pondrix_send_settings(session_.get(), &settings), PONDRIX_OK);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 100), PONDRIX_ERR_INVALID_ARGUMENT);
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  ASSERT_EQ(pondrix_last_error(session_.get(), &why), PONDRIX_OK);
  EXPECT_THAT(why.message, ::testing::HasSubstr("nothing a reading could confirm"));
}

TEST_F(SessionCommandTest, ANegativeZeroGoesOutAsZero) {
  show(kUntared);
  ASSERT_EQ(pondrix_preset_tare(session_.get(), -0.0), PONDRIX_OK);
  ASSERT_EQ(pondrix_preset_tare(session_.get(), -0.0001), PONDRIX_OK);
  ASSERT_EQ(pondrix_preset_tare(session_.get(), -0.5), PONDRIX_OK);
  const std::string expected = "pTARE:0.000#\r\npTARE:0.000#\r\npTARE:-0.500#\r\n";
  EXPECT_EQ(scale_->receive(expected.size(), 5000ms), expected);
}

// Every weighing command, and whether it may go while the scale is not live.
const struct {
  const char* name;
  std::function<int(pondrix_scale*)> send;
  bool weighing;
} kEveryCommand[] = {
    {"zero", pondrix_zero, true},
    {"force zero", pondrix_force_zero, true},
    {"tare", pondrix_tare, true},
    {"zero point", pondrix_zero_point, true},
    {"preset tare", [](pondrix_scale* s) { return pondrix_preset_tare(s, 1.0); }, true},
    {"calibrate", [](pondrix_scale* s) { return pondrix_calibrate(s, 1.0); }, true},
    {"send settings",
     [](pondrix_scale* s) {
       pondrix_settings settings;
       pondrix_settings_init(&settings);
       return pondrix_send_settings(s, &settings);
     },
     true},
    {"request settings", pondrix_request_settings, false},
};

TEST_F(SessionCommandTest, ASilentScaleGetsNoWeighingCommand) {
  // Connecting (no line yet), then stale (lines stopped).
  for (const bool hadLines : {false, true}) {
    if (hadLines) {
      session_.close();
      const pondrix_options options = test::quickOptions(100);
      ASSERT_EQ(session_.open(scale_->libraryDevice(), &options), PONDRIX_OK);
      show(kUntared);
      ASSERT_TRUE(eventually([&] { return session_.read().state == PONDRIX_STATE_STALE; }));
    }
    for (const auto& command : kEveryCommand) {
      SCOPED_TRACE(command.name);
      EXPECT_EQ(command.send(session_.get()), command.weighing ? PONDRIX_ERR_STALE : PONDRIX_OK);
    }
    EXPECT_EQ(scale_->drain(100ms), "GETALL\r\n");
    pondrix_error_info why;
    pondrix_error_info_init(&why);
    ASSERT_EQ(pondrix_last_error(session_.get(), &why), PONDRIX_OK);
    EXPECT_EQ(why.error, PONDRIX_ERR_STALE);
    EXPECT_THAT(why.message, ::testing::HasSubstr("nothing was sent"));
  }
}

TEST(SessionCommandAbsent, AMissingScaleGetsNoWeighingCommand) {
  pondrix_options options = test::quickOptions();
  options.open_absent = 1;
  ScopedSession session;
  ASSERT_EQ(session.open("/dev/no-such-scale", &options), PONDRIX_OK);
  for (const auto& command : kEveryCommand) {
    SCOPED_TRACE(command.name);
    EXPECT_EQ(command.send(session.get()), PONDRIX_ERR_DISCONNECTED);
  }
}

}  // namespace
}  // namespace pondrix
