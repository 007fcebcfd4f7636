// Commands that change the weighing: refused unless the scale is live, and
// confirmed only by a later weight line that shows their own effect.
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "session/session_fixture.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/tcp_scale_side.h"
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
// The constants show one load under different tares: net plus tare is 5.000 kg in the first three
// (5 + 0, 3 + 2, 3.5 + 1.5) and 0 in the two empty ones (-2 + 2, 0 + 0). Swapping lines within a
// group changes the tare and not the load.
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
    // Taken before the send: a line decoded between the send and this read would already be
    // counted, and the wait for a higher sequence would run out.
    const std::uint64_t before = session_.read().sequence;
    scale_->send(weightLine);
    ASSERT_TRUE(eventually([&] { return session_.read().sequence > before; }));
  }

  std::unique_ptr<test::ScaleSide> scale_;
  ScopedSession session_;
};

// The lines are references to the constants above, which outlive the table. command is a
// std::function so that a row can name a library call directly or wrap one that needs a value.
struct ConfirmCase {
  const char* name;
  const std::string& before;
  std::function<int(pondrix_scale*)> command;
  std::string bytes;
  const std::string& unchanged;  // what a scale that ignored it keeps sending
  const std::string& after;      // what it sends once it acted
};

TEST_F(SessionCommandTest, AConfirmationNeedsTheCommandsOwnEffectInALaterLine) {
  // The first row shows why the presence of a tare is not enough: the scale still shows one,
  // 2.000, while 1.500 was asked for. On the empty platform the tare key has the opposite effect,
  // and the tare of 2.000 goes to 0.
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
      {"clear tare", kTaredTwo, pondrix_clear_tare, "pTARE:0.000#\r\n", kTaredTwo, kUntared},
      {"clear tare through pondrix_command's kind", kTaredTwo,
       [](pondrix_scale* s) {
         // The call needs somewhere to put a ticket, but the row has no use for it: the waits
         // below ask about the last command.
         std::uint64_t ticket = 0;
         return pondrix_send_command(s, PONDRIX_COMMAND_CLEAR_TARE, 0, &ticket);
       },
       "pTARE:0.000#\r\n", kTaredTwo, kUntared},
      {"zero", kUntared, pondrix_zero, "Z4\r\n", kUntared, kEmptyUntared},
      {"calibration", kUntared, [](pondrix_scale* s) { return pondrix_calibrate(s, 2.25); },
       "KCAL:2.250#\r\n", kUntared, kCalibrated},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.before);
    ASSERT_EQ(c.command(session_.get()), PONDRIX_OK);
    EXPECT_EQ(scale_->receive(c.bytes.size(), 5000ms), c.bytes);
    // A limit of 0 only asks. The newest line is still the one from before the command, so it
    // cannot confirm.
    EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 0), PONDRIX_ERR_TIMEOUT);
    // This line comes after the command but lacks its effect: being later is not enough.
    show(c.unchanged);
    EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 100), PONDRIX_ERR_TIMEOUT);
    // Waits on another thread while this one sends the confirming line. The reading's sequence
    // comes back with the result to show which line confirmed.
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
  // Settings count as the last command too and replace the preset tare, but no weight line can
  // show them, so the wait below fails with an argument error instead of running to its limit.
  ASSERT_EQ(pondrix_send_settings(session_.get(), &settings), PONDRIX_OK);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 100), PONDRIX_ERR_INVALID_ARGUMENT);
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  ASSERT_EQ(pondrix_last_error(session_.get(), &why), PONDRIX_OK);
  EXPECT_THAT(why.message, ::testing::HasSubstr("nothing a reading could confirm"));
}

// Two clients on one scale: A's command is waited for while B's goes out
// before A's effect showed. B's effect must never confirm A's command.
struct RaceCase {
  const char* name;
  const std::string& before;
  int aCommand;
  double aValue;
  std::string aBytes;
  std::function<int(pondrix_scale*)> b;
  std::string bBytes;
  const std::string& after;  // the scale acted on B only
};

TEST_F(SessionCommandTest, ACommandIsNeverConfirmedByAnotherClientsCommand) {
  // In each row B's effect changes the tare, which a loose check could take for A's doing. In the
  // second, A's T3 is ignored and B's 2.000 appears just as a tare key would have left it.
  const RaceCase cases[] = {
      {"refused preset tare, then another's preset tare of 0", kTaredTwo, PONDRIX_COMMAND_PRESET_TARE, 12.5,
       "pTARE:12.500#\r\n", [](pondrix_scale* s) { return pondrix_preset_tare(s, 0); }, "pTARE:0.000#\r\n",
       kUntared},
      {"ignored tare, then another's preset tare", kUntared, PONDRIX_COMMAND_TARE, 0, "T3\r\n",
       [](pondrix_scale* s) { return pondrix_preset_tare(s, 2.0); }, "pTARE:2.000#\r\n", kTaredTwo},
      {"refused preset tare, then another's tare", kUntared, PONDRIX_COMMAND_PRESET_TARE, 12.5,
       "pTARE:12.500#\r\n", pondrix_tare, "T3\r\n", kTaredTwo},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.before);
    auto a = std::async(std::launch::async, [&] {
      int outcome = -1;
      pondrix_reading reading;
      pondrix_reading_init(&reading);
      const int result = pondrix_command(session_.get(), c.aCommand, c.aValue, 10000, &outcome, &reading);
      return std::make_pair(result, outcome);
    });
    // Fixes the order: once A's bytes have arrived, A has been sent, so the command from B below
    // is certain to be the later one.
    ASSERT_EQ(scale_->receive(c.aBytes.size(), 5000ms), c.aBytes);
    show(c.before);  // the scale ignored or refused A
    ASSERT_EQ(c.b(session_.get()), PONDRIX_OK);
    EXPECT_EQ(scale_->receive(c.bBytes.size(), 5000ms), c.bBytes);
    show(c.after);
    const auto [result, outcome] = a.get();
    EXPECT_EQ(result, PONDRIX_ERR_SUPERSEDED);
    EXPECT_EQ(outcome, PONDRIX_OUTCOME_SUPERSEDED);
    EXPECT_EQ(session_.wait(PONDRIX_WAIT_CONFIRMED, 0), PONDRIX_OK);  // B's own command
  }
}

TEST_F(SessionCommandTest, AWaitForTheLastCommandEndsSupersededWhenAnotherFollows) {
  show(kUntared);
  ASSERT_EQ(pondrix_tare(session_.get()), PONDRIX_OK);
  auto waiting = std::async(std::launch::async, [&] { return session_.wait(PONDRIX_WAIT_CONFIRMED, 10000); });
  EXPECT_EQ(scale_->receive(4, 5000ms), "T3\r\n");
  // Makes sure that the wait is pending for the tare before the next command goes. Were it to
  // start later, it would take the preset tare as the last command and be confirmed by the line
  // below.
  ASSERT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  ASSERT_EQ(pondrix_preset_tare(session_.get(), 2.0), PONDRIX_OK);
  show(kTaredTwo);
  EXPECT_EQ(waiting.get(), PONDRIX_ERR_SUPERSEDED);
}

TEST_F(SessionCommandTest, OneCallSendsAndReportsItsOwnOutcome) {
  show(kUntared);
  // Confirmed, with the reading that showed it.
  auto tare = std::async(std::launch::async, [&] {
    int outcome = -1;
    pondrix_reading reading;
    pondrix_reading_init(&reading);
    const int result = pondrix_command(session_.get(), PONDRIX_COMMAND_TARE, 0, 10000, &outcome, &reading);
    return std::make_tuple(result, outcome, reading.tared, reading.tare);
  });
  EXPECT_EQ(scale_->receive(4, 5000ms), "T3\r\n");
  show(kTaredTwo);
  const auto [result, outcome, tared, tareValue] = tare.get();
  EXPECT_EQ(result, PONDRIX_OK);
  EXPECT_EQ(outcome, PONDRIX_OUTCOME_CONFIRMED);
  EXPECT_TRUE(tared);
  EXPECT_EQ(tareValue, 2.0);
  // Sent, and no line showed it in time.
  int outcomeOf = -1;
  // A limit of 0 sends the command and does not wait. The newest line shows 2.000, not 1.500, so
  // the outcome is not confirmed, which is different from refused: the bytes went out.
  EXPECT_EQ(pondrix_command(session_.get(), PONDRIX_COMMAND_PRESET_TARE, 1.5, 0, &outcomeOf, nullptr),
            PONDRIX_ERR_TIMEOUT);
  EXPECT_EQ(outcomeOf, PONDRIX_OUTCOME_NOT_CONFIRMED);
  // Refused before anything went out.
  EXPECT_EQ(pondrix_command(session_.get(), PONDRIX_COMMAND_PRESET_TARE, 1e12, 1000, &outcomeOf, nullptr),
            PONDRIX_ERR_VALUE_TOO_LONG);
  EXPECT_EQ(outcomeOf, PONDRIX_OUTCOME_REFUSED);
  // The values lie just outside the valid kinds: 0 and -1 below, one past
  // PONDRIX_COMMAND_CLEAR_TARE above. The outcome is reset on each pass, so REFUSED has to be
  // written by that call and cannot be left over from the one before.
  for (const int bad : {0, PONDRIX_COMMAND_CLEAR_TARE + 1, -1}) {
    outcomeOf = -1;
    EXPECT_EQ(pondrix_command(session_.get(), bad, 0, 0, &outcomeOf, nullptr), PONDRIX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(outcomeOf, PONDRIX_OUTCOME_REFUSED);
  }
  EXPECT_EQ(pondrix_command(session_.get(), PONDRIX_COMMAND_ZERO, 0, -1, nullptr, nullptr),
            PONDRIX_ERR_INVALID_ARGUMENT);
  // T3 was read above, so finding the one preset tare here shows that the refused kinds, the
  // overlong value and the negative limit put no bytes on the line.
  EXPECT_EQ(scale_->drain(100ms), "pTARE:1.500#\r\n");
}

TEST_F(SessionCommandTest, ATicketAnswersForItsOwnCommandWithoutBlocking) {
  show(kUntared);
  std::uint64_t tare = 0;
  ASSERT_EQ(pondrix_send_command(session_.get(), PONDRIX_COMMAND_TARE, 0, &tare), PONDRIX_OK);
  ASSERT_NE(tare, 0u);
  EXPECT_EQ(scale_->receive(4, 5000ms), "T3\r\n");
  int outcome = -1;
  EXPECT_EQ(pondrix_command_outcome(session_.get(), tare, 0, &outcome, nullptr), PONDRIX_ERR_TIMEOUT);
  EXPECT_EQ(outcome, PONDRIX_OUTCOME_NOT_CONFIRMED);  // not yet
  show(kTaredTwo);
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  EXPECT_EQ(pondrix_command_outcome(session_.get(), tare, 0, &outcome, &reading), PONDRIX_OK);
  EXPECT_EQ(outcome, PONDRIX_OUTCOME_CONFIRMED);
  EXPECT_EQ(reading.tare, 2.0);

  std::uint64_t ignored = 0;
  std::uint64_t other = 0;
  ASSERT_EQ(pondrix_send_command(session_.get(), PONDRIX_COMMAND_PRESET_TARE, 1.5, &ignored), PONDRIX_OK);
  ASSERT_EQ(pondrix_send_command(session_.get(), PONDRIX_COMMAND_PRESET_TARE, 0, &other), PONDRIX_OK);
  // An untared line fits the later preset of 0. The earlier 1.500 had already been followed by
  // another command, so its ticket reports superseded.
  show(kUntared);
  EXPECT_EQ(pondrix_command_outcome(session_.get(), ignored, 0, &outcome, nullptr), PONDRIX_ERR_SUPERSEDED);
  EXPECT_EQ(outcome, PONDRIX_OUTCOME_SUPERSEDED);
  EXPECT_EQ(pondrix_command_outcome(session_.get(), other, 0, &outcome, nullptr), PONDRIX_OK);
  // This ticket was confirmed before the two presets were sent, and later commands do not take
  // that back.
  EXPECT_EQ(pondrix_command_outcome(session_.get(), tare, 0, &outcome, nullptr),
            PONDRIX_OK);  // still its own

  std::uint64_t tooLong = 0;
  // A refused send still fills in a ticket. Asking about it gives the same error as the send did,
  // not a timeout.
  EXPECT_EQ(pondrix_send_command(session_.get(), PONDRIX_COMMAND_CALIBRATE, 1e12, &tooLong),
            PONDRIX_ERR_VALUE_TOO_LONG);
  EXPECT_EQ(pondrix_command_outcome(session_.get(), tooLong, 1000, &outcome, nullptr),
            PONDRIX_ERR_VALUE_TOO_LONG);
  EXPECT_EQ(outcome, PONDRIX_OUTCOME_REFUSED);
  EXPECT_EQ(pondrix_command_outcome(session_.get(), tooLong + 1, 0, &outcome, nullptr),
            PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pondrix_send_command(session_.get(), PONDRIX_COMMAND_TARE, 0, nullptr),
            PONDRIX_ERR_INVALID_ARGUMENT);
}

// A session live behind a converter that has sent one untared line.
void openLiveBehind(test::TcpScaleSide& converter, ScopedSession& session, int staleAfterMs) {
  const pondrix_options options = test::quickOptions(staleAfterMs);
  // The open comes before the accept, and one line is then needed to reach Live, the state in
  // which a weighing command may go.
  ASSERT_EQ(session.open(converter.address(), &options), PONDRIX_OK);
  ASSERT_TRUE(converter.accept(10s));
  converter.send(kUntared);
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_LIVE; }));
}

// A tare confirmed on a live scale; then the scale goes silent or away and
// a command is refused. A confirmation wait must answer for the refused
// command, not for the earlier tare.
TEST(SessionCommandRefused, AConfirmationWaitAfterARefusedCommandFailsWithTheRefusal) {
  const struct {
    const char* name;
    std::function<int(pondrix_scale*)> command;
  } commands[] = {
      {"preset tare", [](pondrix_scale* s) { return pondrix_preset_tare(s, 1.5); }},
      {"tare", pondrix_tare},
      {"zero", pondrix_zero},
  };
  // Runs the three commands on both kinds of loss, six passes, each with its own converter and
  // session so that no last command carries over.
  for (const bool gone : {false, true}) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(command.name) + (gone ? " on a scale gone" : " on a silent scale"));
      test::TcpScaleSide converter;
      ScopedSession session;
      // A fatal failure inside the helper returns from the helper alone; this macro stops the test
      // as well.
      ASSERT_NO_FATAL_FAILURE(openLiveBehind(converter, session, 300));
      ASSERT_EQ(pondrix_tare(session.get()), PONDRIX_OK);
      EXPECT_EQ(converter.receive(4, 5000ms), "T3\r\n");
      converter.send(kTaredTwo);
      // Leaves a confirmed tare as the last command. If a refused command did not replace it, the
      // wait below would return PONDRIX_OK.
      ASSERT_EQ(session.wait(PONDRIX_WAIT_CONFIRMED, 10000), PONDRIX_OK);
      if (gone) {
        // Listening stops before the client is dropped, so that the session's retries find nothing
        // to connect to and the state stays Disconnected.
        converter.stopListening();
        converter.dropClient();
      }
      const int expected = gone ? PONDRIX_ERR_DISCONNECTED : PONDRIX_ERR_STALE;
      const int expectedState = gone ? PONDRIX_STATE_DISCONNECTED : PONDRIX_STATE_STALE;
      // The command must come after this: sent while the scale still counts as live, it would go
      // out instead of being refused.
      ASSERT_TRUE(eventually([&] { return session.read().state == expectedState; }));
      EXPECT_EQ(command.command(session.get()), expected);
      pondrix_reading reading;
      pondrix_reading_init(&reading);
      EXPECT_EQ(session.wait(PONDRIX_WAIT_CONFIRMED, 2000, &reading), expected);
      int outcome = -1;
      EXPECT_EQ(pondrix_command(session.get(), PONDRIX_COMMAND_TARE, 0, 2000, &outcome, nullptr), expected);
      EXPECT_EQ(outcome, PONDRIX_OUTCOME_REFUSED);
    }
  }
}

TEST(SessionCommandRefused, ACommandInFlightWhenTheDeviceGoesIsNotConfirmed) {
  test::TcpScaleSide converter;
  ScopedSession session;
  ASSERT_NO_FATAL_FAILURE(openLiveBehind(converter, session, 5000));
  auto tare = std::async(std::launch::async, [&] {
    int outcome = -1;
    const int result = pondrix_command(session.get(), PONDRIX_COMMAND_TARE, 0, 30000, &outcome, nullptr);
    return std::make_pair(result, outcome);
  });
  // Once T3 has arrived the command can no longer count as refused, which is why the outcome below
  // is not confirmed.
  EXPECT_EQ(converter.receive(4, 5000ms), "T3\r\n");
  converter.stopListening();
  converter.dropClient();
  // Ends when the device goes, not at its 30 s limit: nothing can confirm it now.
  ASSERT_EQ(tare.wait_for(20s), std::future_status::ready);
  const auto [result, outcome] = tare.get();
  EXPECT_EQ(result, PONDRIX_ERR_DISCONNECTED);
  EXPECT_EQ(outcome, PONDRIX_OUTCOME_NOT_CONFIRMED);
}

TEST_F(SessionCommandTest, ANegativeZeroGoesOutAsZero) {
  show(kUntared);
  ASSERT_EQ(pondrix_preset_tare(session_.get(), -0.0), PONDRIX_OK);
  // At three decimals -0.0001 rounds to zero and plain formatting would keep the sign, as
  // "-0.000". The -0.5 below shows that a value that stays negative keeps its minus.
  ASSERT_EQ(pondrix_preset_tare(session_.get(), -0.0001), PONDRIX_OK);
  ASSERT_EQ(pondrix_preset_tare(session_.get(), -0.5), PONDRIX_OK);
  const std::string expected = "pTARE:0.000#\r\npTARE:0.000#\r\npTARE:-0.500#\r\n";
  EXPECT_EQ(scale_->receive(expected.size(), 5000ms), expected);
}

// A host that asks for the settings far more often than the scale streams:
// every reply must be taken in its stride, never at the weights' expense.
TEST_F(SessionCommandTest, ASettingsStormKeepsEveryWeightLineAndAPromptClose) {
  constexpr int kTicks = 80;  // 4 s of a scale streaming 20 lines/s
  constexpr int kRepliesPerTick = 10;
  const std::string settings = "L      2 0 0030.00 0000.00 1 0 0 0 0 0 0 0 0000000 0000000 0 0 0\r\n";
  std::atomic<bool> asking{true};
  auto host = std::async(std::launch::async, [&] {
    while (asking) {
      pondrix_request_settings(session_.get());
      std::this_thread::sleep_for(5ms);
    }
  });
  for (int tick = 0; tick < kTicks; ++tick) {
    // The weight line leads each burst and ten settings replies follow, so the 80 ticks bring 800
    // replies among 80 weights.
    std::string burst = kUntared;
    for (int i = 0; i < kRepliesPerTick; ++i) burst += settings;
    scale_->send(burst);
    scale_->receive(1 << 20, 1ms);  // the requests, so the line never fills
    std::this_thread::sleep_for(50ms);
  }
  asking = false;
  host.get();
  // The session is fresh, so a sequence of exactly 80 means that no weight was lost and no
  // settings reply was counted as one.
  EXPECT_TRUE(eventually([&] { return session_.read().sequence == kTicks; }, 15s))
      << session_.read().sequence << " of " << kTicks << " weight lines decoded";
  auto closing = std::async(std::launch::async, [&] { return session_.close(); });
  ASSERT_EQ(closing.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(closing.get(), PONDRIX_OK);
}

// Every weighing command, and whether it may go while the scale is not live.
const struct {
  const char* name;
  std::function<int(pondrix_scale*)> send;
  // True for a command that needs a live scale. Only the settings request is false: it may go to a
  // scale that is silent, though not to one that is absent, as the two tests below expect.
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
    // The first pass uses the session as SetUp opened it, with no line yet. The second needs a
    // short stale limit, so it closes and opens again on the same device with 100 ms.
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
    // The settings request is the last row and succeeds, yet the error still tells of the refusal
    // before it: a success does not clear it.
    ASSERT_EQ(pondrix_last_error(session_.get(), &why), PONDRIX_OK);
    EXPECT_EQ(why.error, PONDRIX_ERR_STALE);
    EXPECT_THAT(why.message, ::testing::HasSubstr("nothing was sent"));
  }
}

TEST(SessionCommandAbsent, AMissingScaleGetsNoWeighingCommand) {
  pondrix_options options = test::quickOptions();
  // Lets the session open although no such device exists, so that the commands meet a disconnected
  // session and not a failed open.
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
