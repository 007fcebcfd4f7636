// Sessions over a serial line and over TCP: readings with age and state,
// waits, commands confirmed by what the scale shows, callbacks, close.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Status: 0 'Z' at zero, 2 'G' without / 'N' with a tare, 4 'S' stable, 'M' moving.
const std::string kStable = onWire(weightLine("  0.000", "  12.345", "kg", "  G S"));
// The same weight as kStable. Only the last status letter differs, so a test that tells the two
// apart depends on the status and not on the value.
const std::string kMoving = onWire(weightLine("  0.000", "  12.345", "kg", "  G M"));
// Net 10.845 plus tare 1.500 is the 12.345 of kStable: the same load after taring.
const std::string kTared = onWire(weightLine("  1.500", "  10.845", "kg", "  N S"));
// Stable but zero, which meets a wait for a stable weight but not one for a stable nonzero weight.
const std::string kZero = onWire(weightLine("  0.000", "   0.000", "kg", "Z G S"));

// A line sent before a wait starts is not "next" to it; wait on the count.
bool sawLines(const ScopedSession& session, std::uint64_t count) {
  // The sequence counts weight lines since the session opened, so a test passes the running total
  // and not the number it has just sent.
  return eventually([&] { return session.read().sequence >= count; });
}

// Gives each test one scale end and one session. Nothing is opened until the test calls
// openSerial(), so a test can choose its own options or open other devices instead.
class SessionTest : public ::testing::Test {
 protected:
  void openSerial(const pondrix_options& options = test::quickOptions()) {
    scale_ = test::openScaleSide();
    ASSERT_EQ(session_.open(scale_->libraryDevice(), &options), PONDRIX_OK);
  }

  // Members are destroyed in reverse order, so the session goes first, while its scale end still
  // exists. Keep this order.
  std::unique_ptr<test::ScaleSide> scale_;
  ScopedSession session_;
};

TEST_F(SessionTest, ReadingCarriesValuesTextsFlagsSequenceAndAge) {
  openSerial();
  // An open port is not yet a live scale: until the first line arrives there is no weight to show.
  EXPECT_EQ(session_.read().state, PONDRIX_STATE_CONNECTING);
  EXPECT_EQ(session_.read().has_weight, 0);
  scale_->send(kStable);
  pondrix_reading reading;
  // Sets the size field; a reading without a valid size is refused.
  pondrix_reading_init(&reading);
  ASSERT_EQ(session_.wait(PONDRIX_WAIT_STABLE, 5000, &reading), PONDRIX_OK);
  EXPECT_EQ(reading.state, PONDRIX_STATE_LIVE);
  EXPECT_EQ(reading.has_weight, 1);
  EXPECT_DOUBLE_EQ(reading.net, 12.345);
  EXPECT_STREQ(reading.net_text, "12.345");
  EXPECT_STREQ(reading.tare_text, "0.000");
  EXPECT_STREQ(reading.unit, "kg");
  EXPECT_STREQ(reading.status, "  G S");
  EXPECT_EQ(reading.decimals, 3);
  EXPECT_EQ(reading.stable, 1);
  // Adding up the flags checks all four at once, as a single set flag would make the sum nonzero.
  EXPECT_EQ(reading.zero + reading.tared + reading.under_range + reading.over_range, 0);
  EXPECT_EQ(reading.sequence, 1u);
  EXPECT_GE(reading.age_ms, 0);
  scale_->send(kTared);
  // The reading already held has no tare, so this returns only once the second line is in. That
  // makes the sequence below exactly 2.
  ASSERT_EQ(session_.wait(PONDRIX_WAIT_TARED, 5000, &reading), PONDRIX_OK);
  EXPECT_EQ(reading.sequence, 2u);
  EXPECT_EQ(reading.tared, 1);
  EXPECT_STREQ(reading.tare_text, "1.500");
}

TEST_F(SessionTest, OutOfRangeReadsAsTheCompatibilityTexts) {
  openSerial();
  // The O in the status decides the result: the line carries 99.999, yet that number must not
  // reach the caller.
  scale_->send(onWire(weightLine("  0.000", "  99.999", "kg", "  G O")));
  ASSERT_TRUE(sawLines(session_, 1));
  const pondrix_reading reading = session_.read();
  EXPECT_STREQ(reading.net_text, "--OL--");
  EXPECT_EQ(reading.over_range, 1);
  EXPECT_EQ(reading.stable, 0);
  // The number falls back to 0, which looks like an empty scale, so a caller has to check
  // over_range before using net.
  EXPECT_EQ(reading.net, 0.0);
}

TEST_F(SessionTest, SilenceTurnsLiveIntoStaleAndAStableWeightStopsBeingStable) {
  // The argument is the stale limit in milliseconds. It is short here so that the test need not
  // wait long for silence to count.
  openSerial(test::quickOptions(200));
  scale_->send(kStable);
  ASSERT_EQ(session_.wait(PONDRIX_WAIT_STABLE, 5000), PONDRIX_OK);
  ASSERT_TRUE(eventually([&] { return session_.read().state == PONDRIX_STATE_STALE; }));
  const pondrix_reading reading = session_.read();
  // The last line said stable, but a stale reading no longer vouches for what is on the scale now.
  EXPECT_EQ(reading.stable, 0);
  EXPECT_DOUBLE_EQ(reading.net, 12.345);  // the last value stays readable, marked stale
  EXPECT_GE(reading.age_ms, 200);
  // Stale is reported in place of a timeout, so the caller learns that the scale went silent and
  // not that it kept moving.
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_STABLE, 300), PONDRIX_ERR_STALE);
  // One new line is enough to make the session live again; it does not have to be reopened.
  scale_->send(kStable);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_STABLE, 5000), PONDRIX_OK);
}

TEST_F(SessionTest, WaitForStableIsMetWhenTheScaleSettlesAndTimesOutWhileItMoves) {
  openSerial();
  scale_->send(kMoving);
  ASSERT_TRUE(sawLines(session_, 1));
  // A timeout of 0 checks the current reading and does not wait.
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_STABLE, 0), PONDRIX_ERR_TIMEOUT);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_STABLE, 150), PONDRIX_ERR_TIMEOUT);
  // The wait runs on its own thread because this thread has to play the scale while the wait is
  // pending.
  auto settled = std::async(std::launch::async, [&] { return session_.wait(PONDRIX_WAIT_STABLE, 5000); });
  // Gives the waiter time to block, so that the new line has to wake it. If it starts late the
  // result is the same, since a stable reading already held also meets this condition.
  std::this_thread::sleep_for(50ms);
  scale_->send(kStable);
  EXPECT_EQ(settled.get(), PONDRIX_OK);
  scale_->send(kZero);
  // Without this the wait below could still see the 12.345 of the line before, which is stable and
  // nonzero, and would be met at once.
  ASSERT_TRUE(sawLines(session_, 3));
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_STABLE_NONZERO, 300), PONDRIX_ERR_TIMEOUT);
}

TEST_F(SessionTest, WaitRejectsNegativeTimeoutsAndUnknownConditions) {
  openSerial();
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_NEXT, -1), PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(session_.wait(99, 10), PONDRIX_ERR_INVALID_ARGUMENT);
  pondrix_reading tooSmall{};
  tooSmall.size = 8;
  // With a timeout of 0 and no line sent this could also end as a timeout; the bad size has to be
  // reported first.
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_NEXT, 0, &tooSmall), PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pondrix_read(session_.get(), &tooSmall), PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pondrix_read(session_.get(), nullptr), PONDRIX_ERR_INVALID_ARGUMENT);
}

TEST_F(SessionTest, ATareIsConfirmedByTheFlagAndAnIgnoredOneTimesOut) {
  openSerial();
  scale_->send(kStable);
  ASSERT_TRUE(sawLines(session_, 1));
  // OK means only that the command was sent. Whether the scale obeyed shows in the lines it sends
  // afterwards, which is why a wait for the tared state follows.
  ASSERT_EQ(pondrix_tare(session_.get()), PONDRIX_OK);
  // Taking the bytes off the line here also ensures that the next receive sees the second command
  // and not this one.
  EXPECT_EQ(scale_->receive(4, 5000ms), "T3\r\n");
  scale_->send(kStable);  // the scale ignored it
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_TARED, 200), PONDRIX_ERR_TIMEOUT);
  ASSERT_EQ(pondrix_tare(session_.get()), PONDRIX_OK);
  EXPECT_EQ(scale_->receive(4, 5000ms), "T3\r\n");
  scale_->send(kTared);
  EXPECT_EQ(session_.wait(PONDRIX_WAIT_TARED, 5000), PONDRIX_OK);
}

TEST_F(SessionTest, CommandsSendTheirBytesAndValuesUseTheScalesDecimals) {
  openSerial();
  // Two decimals here instead of the usual three. The session takes the number of decimals from
  // this line, and the preset tare below depends on it.
  scale_->send(onWire(weightLine("   0.00", "   12.34", "kg", "  G S")));
  ASSERT_TRUE(sawLines(session_, 1));
  // Pairs each command that takes no value with the exact bytes it must put on the line.
  const struct {
    int(PONDRIX_CALL* send)(pondrix_scale*);
    std::string bytes;
  } commands[] = {{pondrix_zero, "Z4\r\n"},
                  {pondrix_force_zero, "Z5\r\n"},
                  {pondrix_tare, "T3\r\n"},
                  {pondrix_zero_point, "JCAL0:\r\n"},
                  {pondrix_request_settings, "GETALL\r\n"}};
  for (const auto& command : commands) {
    ASSERT_EQ(command.send(session_.get()), PONDRIX_OK);
    // Reads exactly as many bytes as expected, so a surplus byte from one command would show up at
    // the front of the next one.
    EXPECT_EQ(scale_->receive(command.bytes.size(), 5000ms), command.bytes);
  }
  ASSERT_EQ(pondrix_preset_tare(session_.get(), 1.5), PONDRIX_OK);
  // With two decimals 1.5 is written as 1.50. The whole command is 13 bytes: 6 for "pTARE:", 4 for
  // the value, 1 for "#" and 2 for the line end.
  EXPECT_EQ(scale_->receive(13, 5000ms), "pTARE:1.50#\r\n");
  // A finite number, so it is a valid argument, but with two decimals it would be written as
  // 1000000000.00. The length has its own error code, apart from the one for values that are not
  // finite.
  EXPECT_EQ(pondrix_calibrate(session_.get(), 1e9), PONDRIX_ERR_VALUE_TOO_LONG);
  EXPECT_EQ(pondrix_preset_tare(session_.get(), std::nan("")), PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pondrix_preset_tare(session_.get(), std::numeric_limits<double>::infinity()),
            PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(scale_->drain(100ms), "");  // refused values send nothing
}

TEST_F(SessionTest, IdentifyWaitsForTheReplyAndNeverWritesToStandardOutput) {
  openSerial();
  // Seven digits and the terminating zero fill this exactly.
  char code[8] = {};
  ::testing::internal::CaptureStdout();
  // Identify blocks until the reply comes, so it runs on another thread while this one receives
  // the request and answers it.
  auto identified = std::async(std::launch::async,
                               [&] { return pondrix_identify(session_.get(), 5000, code, sizeof code); });
  EXPECT_EQ(scale_->receive(8, 5000ms), "CNT:00\r\n");
  scale_->send("CNT:1234567\r\n");
  EXPECT_EQ(identified.get(), PONDRIX_OK);
  // The output is collected only after the call has returned, so anything printed while it waited
  // would be included.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(code, "1234567");
  // No reply is sent this time. The code received before must not be passed off as an answer to
  // the new request.
  EXPECT_EQ(pondrix_identify(session_.get(), 100, code, sizeof code), PONDRIX_ERR_TIMEOUT);
  EXPECT_EQ(pondrix_identify(session_.get(), 100, code, 4), PONDRIX_ERR_INVALID_ARGUMENT);
}

TEST_F(SessionTest, SettingsRepliesAreReadableAndSentBackWithTheirCheckByte) {
  openSerial();
  scale_->send(kStable);  // settings go only to a live scale
  ASSERT_TRUE(sawLines(session_, 1));
  pondrix_settings settings;
  pondrix_settings_init(&settings);
  ASSERT_EQ(pondrix_get_settings(session_.get(), &settings), PONDRIX_OK);
  // Asking before any settings have come is not an error; the received field tells the two cases
  // apart.
  EXPECT_EQ(settings.received, 0);
  // Seventeen fields after the leading L. In the parsed settings they count from 0: "2", "0",
  // "0030.00" and so on.
  std::string line = "L      2 0 0030.00 0000.00 1 0 0 0 0 0 0 0 0000000 0000000 0 0 0";
  scale_->send(line + "\r\n");
  ASSERT_TRUE(eventually([&] {
    pondrix_get_settings(session_.get(), &settings);
    return settings.received == 1;
  }));
  EXPECT_EQ(settings.decimals, 2);
  EXPECT_STREQ(settings.fields[2], "0030.00");
  // The # separates the fields in the command, so one inside a field would shift all the fields
  // after it. Such settings are refused before they are sent.
  settings.fields[1][0] = '#';
  EXPECT_EQ(pondrix_send_settings(session_.get(), &settings), PONDRIX_ERR_INVALID_ARGUMENT);
  settings.fields[1][0] = '0';
  ASSERT_EQ(pondrix_send_settings(session_.get(), &settings), PONDRIX_OK);
  // 65 bytes of text, one check byte and the three bytes "#\r\n" make 69.
  const std::string sent = scale_->receive(69, 5000ms);
  // Stops the test on a short reply, because substr(66) throws when the string has fewer than 66
  // characters.
  ASSERT_EQ(sent.size(), 69u);
  EXPECT_EQ(sent.substr(0, 65), "SETALL:2#0#0030.00#0000.00#1#0#0#0#0#0#0#0#0000000#0000000#0#0#0#");
  // The byte at position 65 is skipped: it is a raw value and not text.
  EXPECT_EQ(sent.substr(66), "#\r\n");  // after the raw check byte
}

TEST_F(SessionTest, CloseWakesAWaiterAndTheHandleIsDeadAfterwards) {
  openSerial();
  // No line is ever sent, so only the close can end this wait before its 60 seconds are up.
  auto waiter = std::async(std::launch::async, [&] { return session_.wait(PONDRIX_WAIT_STABLE, 60000); });
  std::this_thread::sleep_for(50ms);
  // Copied before the close so that the calls below can use the dead handle.
  pondrix_scale* handle = session_.get();
  ASSERT_EQ(session_.close(), PONDRIX_OK);
  // The 10 second limit lies far below the waiter's own 60, so a wait that merely ran out cannot
  // pass for one that was woken.
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), PONDRIX_ERR_CLOSED);
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  EXPECT_EQ(pondrix_read(handle, &reading), PONDRIX_ERR_CLOSED);
  EXPECT_EQ(pondrix_tare(handle), PONDRIX_ERR_CLOSED);
  // A second close is reported as an error and does no harm, and the null handle below gets the
  // same answer.
  EXPECT_EQ(pondrix_close(handle), PONDRIX_ERR_CLOSED);
  EXPECT_EQ(pondrix_close(nullptr), PONDRIX_ERR_CLOSED);
  // This pointer was never a handle and points at nothing usable, so the library has to recognise
  // its handles without dereferencing them.
  EXPECT_EQ(pondrix_tare(reinterpret_cast<pondrix_scale*>(0x1234567)), PONDRIX_ERR_CLOSED);
}

// What the callback leaves for the test. The fields are atomic because the test polls them while
// callbacks may still be running. Both results start at 1, which is not a known error code, so a
// callback that never ran cannot look like a success.
struct CallbackLog {
  std::atomic<int> readings{0};
  std::atomic<int> toStale{0};
  std::atomic<int> closeResult{1};
  std::atomic<int> readResult{1};
};

// Counts events by kind, then tries two calls on its own session from inside the callback: reading
// must work, closing must be refused. The close comes last, and since it fails the session stays
// usable for the next event.
void PONDRIX_CALL recordEvent(pondrix_scale* scale, const pondrix_scale_event* event, void* user) {
  auto* log = static_cast<CallbackLog*>(user);
  if (event->kind == PONDRIX_EVENT_READING) ++log->readings;
  if (event->kind == PONDRIX_EVENT_STATE && event->reading->state == PONDRIX_STATE_STALE) ++log->toStale;
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  log->readResult = pondrix_read(scale, &reading);
  log->closeResult = pondrix_close(scale);
}

TEST_F(SessionTest, CallbackSeesReadingsAndStateChangesAndCannotCloseItsOwnSession) {
  // The log is local to the test, while session_ is a fixture member and outlives it. The callback
  // therefore has to be removed before the test ends.
  CallbackLog log;
  pondrix_options options = test::quickOptions(150);
  options.callback = recordEvent;
  options.user = &log;
  openSerial(options);
  scale_->send(kStable);
  scale_->send(kStable);
  // Two lines give two reading events, and the silence after them gives one change to stale once
  // the 150 ms limit has passed.
  ASSERT_TRUE(eventually([&] { return log.readings == 2 && log.toStale == 1; }));
  EXPECT_EQ(log.readResult, PONDRIX_OK);
  EXPECT_EQ(log.closeResult, PONDRIX_ERR_IN_CALLBACK);
  ASSERT_EQ(pondrix_set_callback(session_.get(), nullptr, nullptr), PONDRIX_OK);
  scale_->send(kStable);
  // The count of 3 shows that the session did take in the line, so the unchanged callback count
  // below means something.
  ASSERT_TRUE(sawLines(session_, 3));
  EXPECT_EQ(log.readings, 2);  // removed: not called again
}

TEST_F(SessionTest, TwoSessionsReadTheirOwnScalesAndClosingOneLeavesTheOther) {
  auto first = test::openScaleSide(0);
  auto second = test::openScaleSide(1);
  const pondrix_options options = test::quickOptions();
  ScopedSession a;
  ScopedSession b;
  ASSERT_EQ(a.open(first->libraryDevice(), &options), PONDRIX_OK);
  ASSERT_EQ(b.open(second->libraryDevice(), &options), PONDRIX_OK);
  // Each scale sends its own weight, so readings that got mixed up between the sessions would show
  // in the texts.
  first->send(kStable);
  second->send(kTared);
  ASSERT_TRUE(sawLines(a, 1));
  ASSERT_TRUE(sawLines(b, 1));
  EXPECT_STREQ(a.read().net_text, "12.345");
  EXPECT_STREQ(b.read().net_text, "10.845");
  ASSERT_EQ(pondrix_tare(b.get()), PONDRIX_OK);
  EXPECT_EQ(second->receive(4, 5000ms), "T3\r\n");
  // The tare went to the second scale only; waiting 100 ms gives a stray command time to appear on
  // the first.
  EXPECT_EQ(first->drain(100ms), "");
  ASSERT_EQ(a.close(), PONDRIX_OK);
  second->send(kStable);
  EXPECT_TRUE(sawLines(b, 2));
}

// A struct whose size field is short of the struct (a wrong one, or one
// from a caller that forgot to set it) is refused before anything is read,
// written or opened; the full size is taken.
TEST_F(SessionTest, EverySizedStructShortOfItsSizeIsAnInvalidArgument) {
  // A reading may be as short as its first version (1.1.0) and no shorter.
  constexpr std::size_t kFirstReadingSize = offsetof(pondrix_reading, no_weight);
  openSerial(test::quickOptions(60000));  // stays live while the cases run
  scale_->send(kStable);
  // Some of the cases need this line: settings go only to a live scale, and the wait with a
  // timeout of 0 needs a stable reading that is already there.
  ASSERT_TRUE(sawLines(session_, 1));
  // The first device is in use by session_, so the cases that open a session need one of their
  // own.
  auto other = test::openScaleSide(1);
  const std::string otherDevice = other->libraryDevice();
  pondrix_scale* const live = session_.get();
  // Opens the other scale; a handle comes back exactly when it says OK.
  const auto openOther = [&](const pondrix_options* options, pondrix_error_info* why) {
    // Starts as a non-null dummy, so a refused open passes the check only if it really wrote null
    // to the handle.
    pondrix_scale* handle = reinterpret_cast<pondrix_scale*>(1);
    const int result = pondrix_open(otherDevice.c_str(), options, &handle, why);
    EXPECT_EQ(handle != nullptr, result == PONDRIX_OK) << result;
    // Frees the device again, since the next case opens the same one.
    if (handle != nullptr) pondrix_close(handle);
    return result;
  };
  // Each entry holds the smallest size its function accepts and a call that passes a struct with a
  // given size. The structs are initialised in full and only then given that size, so nothing else
  // can be the cause of a refusal.
  const struct {
    const char* function;
    std::size_t size;
    std::function<int(std::size_t size)> call;
  } cases[] = {
      {"pondrix_open's error_info", sizeof(pondrix_error_info),
       [&](std::size_t size) {
         pondrix_error_info why;
         pondrix_error_info_init(&why);
         why.size = size;
         return openOther(nullptr, &why);
       }},
      // Options may be as short as 1.2.0's, which ended before the protocol.
      {"pondrix_open's options", offsetof(pondrix_options, protocol),
       [&](std::size_t size) {
         pondrix_options options = test::quickOptions();
         options.size = size;
         return openOther(&options, nullptr);
       }},
      {"pondrix_last_error", sizeof(pondrix_error_info),
       [&](std::size_t size) {
         pondrix_error_info info;
         pondrix_error_info_init(&info);
         info.size = size;
         return pondrix_last_error(live, &info);
       }},
      {"pondrix_read", kFirstReadingSize,
       [&](std::size_t size) {
         pondrix_reading reading;
         pondrix_reading_init(&reading);
         reading.size = size;
         return pondrix_read(live, &reading);
       }},
      {"pondrix_wait", kFirstReadingSize,
       [&](std::size_t size) {
         pondrix_reading reading;
         pondrix_reading_init(&reading);
         reading.size = size;
         return pondrix_wait(live, PONDRIX_WAIT_STABLE, 0, &reading);
       }},
      {"pondrix_get_settings", sizeof(pondrix_settings),
       [&](std::size_t size) {
         pondrix_settings settings;
         pondrix_settings_init(&settings);
         settings.size = size;
         return pondrix_get_settings(live, &settings);
       }},
      {"pondrix_send_settings", sizeof(pondrix_settings),
       [&](std::size_t size) {
         pondrix_settings settings;
         pondrix_settings_init(&settings);
         settings.size = size;
         return pondrix_send_settings(live, &settings);
       }},
      {"pondrix_get_line_statistics", sizeof(pondrix_line_statistics),
       [&](std::size_t size) {
         pondrix_line_statistics statistics;
         pondrix_line_statistics_init(&statistics);
         statistics.size = size;
         return pondrix_get_line_statistics(live, &statistics);
       }},
      {"pondrix_list_ports", sizeof(pondrix_port_info),
       [&](std::size_t size) {
         pondrix_port_info port;
         pondrix_port_info_init(&port);
         port.size = size;
         std::size_t count = 0;
         return pondrix_list_ports(&port, 1, &count);
       }},
  };
  for (const auto& c : cases) {
    // Nothing at all, the size of the size field alone, and one byte too few. The last pins the
    // exact limit together with the accepted size below: for a struct of 100 bytes, 99 is refused
    // and 100 is taken.
    for (const std::size_t shortSize : {std::size_t{0}, sizeof(std::size_t), c.size - 1})
      EXPECT_EQ(c.call(shortSize), PONDRIX_ERR_INVALID_ARGUMENT) << c.function << ", size " << shortSize;
    EXPECT_EQ(c.call(c.size), PONDRIX_OK) << c.function;
  }
}

TEST(SessionOpen, BadArgumentsAndDeviceNamesSayWhy) {
  // A non-null dummy, so the null check below proves that a failed open clears the handle.
  pondrix_scale* scale = reinterpret_cast<pondrix_scale*>(1);
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  EXPECT_EQ(pondrix_open(nullptr, nullptr, &scale, &why), PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(scale, nullptr);
  EXPECT_EQ(pondrix_open("", nullptr, &scale, nullptr), PONDRIX_ERR_INVALID_ARGUMENT);
  // Without a place to put the handle, the caller could never close the session, so this is
  // refused as well.
  EXPECT_EQ(pondrix_open("COM1", nullptr, nullptr, nullptr), PONDRIX_ERR_INVALID_ARGUMENT);
  pondrix_options options;
  pondrix_options_init(&options);
  options.size = 4;
  EXPECT_EQ(pondrix_open("COM1", &options, &scale, nullptr), PONDRIX_ERR_INVALID_ARGUMENT);
  // Initialises again to undo the bad size; otherwise the negative baud rate would not be the only
  // thing wrong.
  pondrix_options_init(&options);
  options.baud_rate = -9600;
  EXPECT_EQ(pondrix_open("COM1", &options, &scale, nullptr), PONDRIX_ERR_INVALID_ARGUMENT);
  // An unknown scheme is unsupported, while a tcp address that does not parse is an invalid
  // argument. Ports run from 1 to 65535, so 0 and 70000 fail. In "::1:80" the colons of the host
  // cannot be told from the one before the port.
  const struct {
    const char* device;
    int expected;
  } cases[] = {
      {"usb://scale", PONDRIX_ERR_UNSUPPORTED},           {"tcp://", PONDRIX_ERR_INVALID_ARGUMENT},
      {"tcp://host", PONDRIX_ERR_INVALID_ARGUMENT},       {"tcp://host:0", PONDRIX_ERR_INVALID_ARGUMENT},
      {"tcp://host:70000", PONDRIX_ERR_INVALID_ARGUMENT}, {"tcp://ho st:1", PONDRIX_ERR_INVALID_ARGUMENT},
      {"tcp://::1:80", PONDRIX_ERR_INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pondrix_open(c.device, nullptr, &scale, &why), c.expected) << c.device;
    // The details must name the same code as the return value, and come with a message.
    EXPECT_EQ(why.error, c.expected) << c.device;
    EXPECT_GT(std::strlen(why.message), 0u) << c.device;
  }
}

// The protocol, framing and poll interval are checked before anything is
// opened, each with a sentence that says what would be right.
TEST(SessionOpen, AnUnknownProtocolOrFramingOrAPollTooSlowSaysWhatIsValid) {
  // A null or 0 leaves that option at its default, so each case has exactly one thing wrong with
  // it.
  const struct {
    const char* name;
    const char* protocol;
    const char* framing;
    int pollMs;
    const char* said;
  } cases[] = {
      {"unknown protocol", "mettler", nullptr, 0, "use one of pondrix"},
      {"unknown framing", nullptr, "9X1", 0, "such as 8N1"},
      {"negative poll", nullptr, nullptr, -5, "shorter than stale_after_ms"},
      {"poll as long as the stale limit", nullptr, nullptr, 1000, "shorter than stale_after_ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stale limit is 1000 ms. A poll interval of 1000 is refused too, because it has to be
    // shorter than the limit and not merely equal to it.
    pondrix_options options = test::quickOptions(1000);
    options.protocol = c.protocol;
    options.framing = c.framing;
    options.poll_interval_ms = c.pollMs;
    pondrix_scale* scale = reinterpret_cast<pondrix_scale*>(1);
    pondrix_error_info why;
    pondrix_error_info_init(&why);
    // This path exists but is no scale. The answer has to be about the option, not about the
    // device.
    EXPECT_EQ(pondrix_open("/dev/null", &options, &scale, &why), PONDRIX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(scale, nullptr);
    EXPECT_EQ(why.error, PONDRIX_ERR_INVALID_ARGUMENT);
    // Only a part of the sentence is compared, so its wording can change as long as the advice
    // stays in it.
    EXPECT_THAT(why.message, ::testing::HasSubstr(c.said));
  }
}

TEST(SessionOpen, TheProtocolsAreNamedByIndexTheCompatibilityFormatFirst) {
  EXPECT_STREQ(pondrix_protocol_name(0), "pondrix");
  EXPECT_EQ(pondrix_protocol_name(-1), nullptr);
  // Counts the way a host would list the protocols: from 0 up to the first null.
  int count = 0;
  while (pondrix_protocol_name(count) != nullptr) ++count;
  EXPECT_GE(count, 1);
  // One past the end is null by the loop above; this shows that an index further out is null as
  // well.
  EXPECT_EQ(pondrix_protocol_name(count + 1), nullptr);
}

// A host built against 1.2.0 passes a shorter struct: what lies beyond it
// is never read, and the new fields take their defaults.
TEST(SessionOpen, OptionsOfTheFirstSizeOpenWithTheCompatibilityFormat) {
  auto scale = test::openScaleSide();
  const pondrix_options chosen = test::quickOptions(60000);
  constexpr std::size_t kOldSize = offsetof(pondrix_options, protocol);
  // Plain bytes stand in for the older host's struct, aligned so that they can be used through a
  // pointer to the current type.
  alignas(pondrix_options) unsigned char bytes[sizeof(pondrix_options)];
  std::memset(bytes, 0xA5, sizeof bytes);  // a protocol pointer of garbage
  std::memcpy(bytes, &chosen, kOldSize);
  auto* old = reinterpret_cast<pondrix_options*>(bytes);
  // The copied bytes include the size of the full struct, so it has to be set back; otherwise the
  // garbage behind the old part would count as options.
  old->size = kOldSize;
  ScopedSession session;
  ASSERT_EQ(session.open(scale->libraryDevice(), old), PONDRIX_OK);
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  ASSERT_EQ(session.nextWhileSending(
                [&] {
                  scale->send(kStable);
                  return true;
                },
                &reading),
            PONDRIX_OK);
  EXPECT_STREQ(reading.net_text, "12.345");
}

// A host built before a struct grew calls the exported init function with
// the room its own header gave: nothing may be written past that, or its
// stack is corrupted. The sized form fills exactly what it is given.
TEST(SessionStructs, InitFunctionsNeverWritePastAnOlderHostsStruct) {
  using Fill = std::function<int(void*, std::size_t)>;
  // The two ways to initialise a struct. The exported function knows only the old size, and the
  // sized one is told how much room there is. The parentheses around the exported names in the
  // table keep the header's macros of the same name from expanding, so the real functions are
  // called.
  const struct {
    const char* what;
    std::size_t oldSize;
    std::size_t fullSize;
    void (*exported)(void*);
    Fill sized;
  } cases[] = {
      {"pondrix_options_init", offsetof(pondrix_options, protocol), sizeof(pondrix_options),
       [](void* p) { (pondrix_options_init)(static_cast<pondrix_options*>(p)); },
       [](void* p, std::size_t n) { return pondrix_options_init_size(static_cast<pondrix_options*>(p), n); }},
      {"pondrix_reading_init", offsetof(pondrix_reading, no_weight), sizeof(pondrix_reading),
       [](void* p) { (pondrix_reading_init)(static_cast<pondrix_reading*>(p)); },
       [](void* p, std::size_t n) { return pondrix_reading_init_size(static_cast<pondrix_reading*>(p), n); }},
  };
  constexpr unsigned char kGuard = 0xA5;
  for (const auto& c : cases) {
    alignas(std::max_align_t) unsigned char bytes[512];
    // The buffer must hold the full struct with room to spare for the guard bytes; raise its size
    // if a struct outgrows it.
    ASSERT_LE(c.fullSize, sizeof bytes);
    std::memset(bytes, kGuard, sizeof bytes);
    c.exported(bytes);
    // Everything from the old size on must still hold the guard value. A write even one byte past
    // the older struct shows here, with its offset.
    for (std::size_t i = c.oldSize; i < sizeof bytes; ++i)
      ASSERT_EQ(bytes[i], kGuard) << c.what << " wrote byte " << i << " of an older host's struct";
    std::size_t size = 0;
    // Reads the size from the first bytes of the buffer, which relies on size staying the first
    // field of both structs.
    std::memcpy(&size, bytes, sizeof size);
    EXPECT_EQ(size, c.oldSize) << c.what;

    // Restores the guard so that nothing left by the first call can hide what the second one
    // writes.
    std::memset(bytes, kGuard, sizeof bytes);
    ASSERT_EQ(c.sized(bytes, c.fullSize), PONDRIX_OK) << c.what;
    for (std::size_t i = c.fullSize; i < sizeof bytes; ++i)
      ASSERT_EQ(bytes[i], kGuard) << c.what << "_size wrote past its size at " << i;
    std::memcpy(&size, bytes, sizeof size);
    EXPECT_EQ(size, c.fullSize) << c.what;
    // There is no struct shorter than the first version, so one byte less is refused.
    EXPECT_EQ(c.sized(bytes, c.oldSize - 1), PONDRIX_ERR_INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(c.sized(nullptr, c.fullSize), PONDRIX_ERR_INVALID_ARGUMENT) << c.what;
  }
  // Through the header's macro a host gets every field of its own build.
  pondrix_options options;
  pondrix_options_init(&options);
  EXPECT_EQ(options.size, sizeof options);
  EXPECT_EQ(options.protocol, nullptr);
  EXPECT_EQ(options.poll_interval_ms, 0);
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  EXPECT_EQ(reading.size, sizeof reading);
  // An age of -1 stands for no reading yet; a real age starts at 0.
  EXPECT_EQ(reading.age_ms, -1);
}

// Bindings and logs map codes by these names, so each must stay with its
// code; every known code has its own sentence that says what to do.
TEST(SessionTexts, EachErrorCodeHasItsConstantsNameAndItsOwnSentence) {
  const struct {
    int code;
    const char* name;
  } codes[] = {
      {PONDRIX_OK, "PONDRIX_OK"},
      {PONDRIX_ERR_INVALID_ARGUMENT, "PONDRIX_ERR_INVALID_ARGUMENT"},
      {PONDRIX_ERR_NOT_FOUND, "PONDRIX_ERR_NOT_FOUND"},
      {PONDRIX_ERR_BUSY, "PONDRIX_ERR_BUSY"},
      {PONDRIX_ERR_PERMISSION, "PONDRIX_ERR_PERMISSION"},
      {PONDRIX_ERR_UNSUPPORTED_BAUD, "PONDRIX_ERR_UNSUPPORTED_BAUD"},
      {PONDRIX_ERR_TIMEOUT, "PONDRIX_ERR_TIMEOUT"},
      {PONDRIX_ERR_DISCONNECTED, "PONDRIX_ERR_DISCONNECTED"},
      {PONDRIX_ERR_CLOSED, "PONDRIX_ERR_CLOSED"},
      {PONDRIX_ERR_NO_MEMORY, "PONDRIX_ERR_NO_MEMORY"},
      {PONDRIX_ERR_IO, "PONDRIX_ERR_IO"},
      {PONDRIX_ERR_UNSUPPORTED, "PONDRIX_ERR_UNSUPPORTED"},
      {PONDRIX_ERR_STALE, "PONDRIX_ERR_STALE"},
      {PONDRIX_ERR_IN_CALLBACK, "PONDRIX_ERR_IN_CALLBACK"},
      {PONDRIX_ERR_VALUE_TOO_LONG, "PONDRIX_ERR_VALUE_TOO_LONG"},
      {PONDRIX_ERR_SUPERSEDED, "PONDRIX_ERR_SUPERSEDED"},
      {PONDRIX_ERR_NOT_SALE_READY, "PONDRIX_ERR_NOT_SALE_READY"},
      {PONDRIX_ERR_SCALE_REFUSED, "PONDRIX_ERR_SCALE_REFUSED"},
  };
  // The code 1 is not in the table, so this is the fallback sentence, which no known code may
  // share.
  const std::string unknownSentence = pondrix_strerror(1);
  std::vector<std::string> sentences;
  for (const auto& c : codes) {
    EXPECT_STREQ(pondrix_error_name(c.code), c.name);
    const std::string sentence = pondrix_strerror(c.code);
    EXPECT_NE(sentence, unknownSentence) << c.name;
    // Compares only with the sentences seen so far. As each is added after its check, every pair
    // is compared once, and the failure names the later code.
    EXPECT_EQ(std::count(sentences.begin(), sentences.end(), sentence), 0) << c.name << ": " << sentence;
    EXPECT_EQ(sentence.back(), '.') << c.name;
    sentences.push_back(sentence);
  }
  // Values outside the table on both sides, including the extremes of int, so a lookup that uses
  // the code as an index has to check both ends.
  for (int code : {1, -18, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    EXPECT_STREQ(pondrix_error_name(code), "unknown") << code;
    EXPECT_EQ(pondrix_strerror(code), unknownSentence) << code;
  }
  EXPECT_STREQ(pondrix_state_name(PONDRIX_STATE_STALE), "stale");
}

// A host compiled against these headers runs here against this library, so
// the two versions must be the same, and the macros must order versions.
TEST(SessionTexts, TheHeadersVersionMacrosAgreeWithTheLibrarysVersion) {
  EXPECT_STREQ(pondrix_version(), PONDRIX_VERSION_STRING);
  // Builds the text from the three numbers, so changing one without the string, or the reverse,
  // fails here.
  EXPECT_EQ(std::to_string(PONDRIX_VERSION_MAJOR) + "." + std::to_string(PONDRIX_VERSION_MINOR) + "." +
                std::to_string(PONDRIX_VERSION_PATCH),
            PONDRIX_VERSION_STRING);
  // "At least" includes the version itself.
  EXPECT_TRUE(PONDRIX_VERSION_AT_LEAST(PONDRIX_VERSION_MAJOR, PONDRIX_VERSION_MINOR, PONDRIX_VERSION_PATCH));
  EXPECT_TRUE(PONDRIX_VERSION_AT_LEAST(1, 1, 0));
  EXPECT_FALSE(PONDRIX_VERSION_AT_LEAST(PONDRIX_VERSION_MAJOR, PONDRIX_VERSION_MINOR + 1, 0));
  EXPECT_FALSE(PONDRIX_VERSION_AT_LEAST(PONDRIX_VERSION_MAJOR + 1, 0, 0));
  // A patch number of 99 must not outweigh the next minor version, and 10 must rank above 9, which
  // a comparison as text would get wrong.
  EXPECT_LT(PONDRIX_VERSION_ENCODE(1, 9, 99), PONDRIX_VERSION_ENCODE(1, 10, 0));
}

TEST(SessionOpen, ARefusedTcpConnectIsNotFoundAndAnOpenAbsentSessionWaitsForTheDevice) {
  test::TcpScaleSide converter;
  converter.stopListening();  // nothing listens on the port now
  pondrix_options options = test::quickOptions();
  ScopedSession session;
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  EXPECT_EQ(session.open(converter.address(), &options, &why), PONDRIX_ERR_NOT_FOUND);
  // The system's own error code is passed on along with the library's.
  EXPECT_NE(why.os_code, 0);
  // With this option the same absent device is no longer an error: the session opens disconnected
  // and keeps trying by itself.
  options.open_absent = 1;
  ASSERT_EQ(session.open(converter.address(), &options), PONDRIX_OK);
  EXPECT_EQ(session.read().state, PONDRIX_STATE_DISCONNECTED);
  // The command fails at once and is not held back for when the device appears.
  EXPECT_EQ(pondrix_tare(session.get()), PONDRIX_ERR_DISCONNECTED);
  // Listens again without the session being told; the accept below succeeds only if the session
  // tries again.
  converter.listen();
  ASSERT_TRUE(converter.accept(10s));
  converter.send(kStable);
  EXPECT_EQ(session.wait(PONDRIX_WAIT_STABLE, 10000), PONDRIX_OK);
}

TEST(SessionTcp, ReadsCommandsAndReconnectsAfterTheConverterDropsTheLink) {
  test::TcpScaleSide converter;
  const pondrix_options options = test::quickOptions();
  ScopedSession session;
  ASSERT_EQ(session.open(converter.address(), &options), PONDRIX_OK);
  ASSERT_TRUE(converter.accept(10s));
  converter.send(kStable);
  ASSERT_EQ(session.wait(PONDRIX_WAIT_STABLE, 5000), PONDRIX_OK);
  ASSERT_EQ(pondrix_zero(session.get()), PONDRIX_OK);
  EXPECT_EQ(converter.receive(4, 5000ms), "Z4\r\n");
  converter.stopListening();  // or the session is back before the test looks
  converter.dropClient();
  // Waits until the session has noticed the loss before the converter returns, so what follows is
  // a real reconnect.
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
  converter.listen();
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  ASSERT_EQ(pondrix_last_error(session.get(), &why), PONDRIX_OK);
  // The hang-up, or a refused retry after it.
  EXPECT_THAT(why.error, ::testing::AnyOf(PONDRIX_ERR_DISCONNECTED, PONDRIX_ERR_NOT_FOUND));
  EXPECT_GT(std::strlen(why.message), 0u);
  ASSERT_TRUE(converter.accept(10s));
  converter.send(kTared);
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  ASSERT_EQ(session.wait(PONDRIX_WAIT_TARED, 10000, &reading), PONDRIX_OK);
  EXPECT_EQ(reading.state, PONDRIX_STATE_LIVE);
  // The sequence goes on across the reconnect: the line on the first link was 1, so the first on
  // the new link is 2.
  EXPECT_EQ(reading.sequence, 2u);
}

// A converter that drops a link mid-line and delivers the same line's rest
// on the next link must not make a weight of the two halves.
TEST(SessionTcp, ALineCutByADroppedLinkNeverJoinsTheNextLinksBytes) {
  const std::string cut = onWire(weightLine("  0.000", "   1.500", "kg", "  G S"));
  const std::string next = onWire(weightLine("  0.000", "   2.000", "kg", "  G S"));
  // Cuts the same line at different places. At 15, for example, bytes 0 to 14 go out on the first
  // link and the rest on the second; joined, they would read as 1.500.
  for (const std::size_t offset : {1u, 15u, 29u, 30u}) {
    test::TcpScaleSide converter;
    // Declared before the session, so it is destroyed after it and the callback's target outlives
    // the session.
    test::WeightLog weights;
    pondrix_options options = test::quickOptions();
    options.callback = test::WeightLog::record;
    options.user = &weights;
    ScopedSession session;
    ASSERT_EQ(session.open(converter.address(), &options), PONDRIX_OK);
    ASSERT_TRUE(converter.accept(10s));
    converter.send(kStable);
    ASSERT_TRUE(sawLines(session, 1));
    converter.send(cut.substr(0, offset));
    converter.stopListening();
    converter.dropClient();
    // The rest must not be sent until the first link is known to be gone, or the cut would not
    // fall between two links.
    ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
    converter.listen();
    ASSERT_TRUE(converter.accept(10s));
    // The rest may spoil the new link's first line; the second always counts.
    converter.send(cut.substr(offset) + next + next);
    // Two weights are enough: the 12.345 from before the cut and at least one 2.000 after it.
    ASSERT_TRUE(eventually([&] { return weights.seen().size() >= 2 && weights.seen().back() == "2.000"; }))
        << offset;
    // Checks every weight the callback recorded and not just the current reading, so a joined line
    // that was quickly replaced is still caught.
    EXPECT_THAT(weights.seen(), ::testing::Not(::testing::Contains("1.500"))) << offset;
  }
}

TEST(SessionThreads, ReadersWaitersAndCommandersShareTwoSessions) {
  test::TcpScaleSide first;
  test::TcpScaleSide second;
  const pondrix_options options = test::quickOptions();
  ScopedSession a;
  ScopedSession b;
  ASSERT_EQ(a.open(first.address(), &options), PONDRIX_OK);
  ASSERT_EQ(b.open(second.address(), &options), PONDRIX_OK);
  ASSERT_TRUE(first.accept(10s));
  ASSERT_TRUE(second.accept(10s));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  // Even threads use the first session and odd ones the second, so each has four. Threads 6 and 7
  // also send tares, one for each session. Until the joins below, no ASSERT may leave the test,
  // since destroying a thread that is not joined ends the program.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const ScopedSession& session = i % 2 == 0 ? a : b;
      while (!done) {
        pondrix_reading reading;
        // Initialised anew on each round, so has_weight cannot be left over from an earlier wait.
        pondrix_reading_init(&reading);
        const int waited = session.wait(PONDRIX_WAIT_NEXT, 50, &reading);
        // With a wait of only 50 ms a timeout is normal, for instance before the first line. Any
        // other failure counts.
        if (waited != PONDRIX_OK && waited != PONDRIX_ERR_TIMEOUT) ++bad;
        // Both scales send the same weight throughout, so any other text would mean that a reader
        // saw a half-updated reading.
        if (reading.has_weight && std::string(reading.net_text) != "12.345") ++bad;
        // A tare goes only to a live scale: before the first line it is
        // refused (stale), which is no fault.
        if (i >= 6 && reading.has_weight && pondrix_tare(session.get()) != PONDRIX_OK) ++bad;
      }
    });
  }
  for (int line = 0; line < 200; ++line) {
    first.send(kStable);
    second.send(kStable);
    std::this_thread::sleep_for(1ms);
  }
  // No wait lasts longer than 50 ms, so the threads see this soon and the joins do not hang.
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad, 0);
  // Exactly 200: no line was lost or counted twice while other threads were reading and sending.
  EXPECT_EQ(a.read().sequence, 200u);
  EXPECT_EQ(b.read().sequence, 200u);
}

}  // namespace
}  // namespace pondrix
