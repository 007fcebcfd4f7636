// The session state machine on a clock the test moves.
#include "session/reading_monitor.h"

#include <gmock/gmock.h>

#include "protocol/pondrix_format.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;

// Time moves only when a test changes now_, so the limits can be checked to the millisecond
// without sleeping.
class ReadingMonitorTest : public ::testing::Test {
 protected:
  // Declared ahead of the monitor, whose clock reads it, so it is initialised before the monitor
  // can ask for the time.
  SteadyTime now_{};
  ReadingMonitor monitor_{1000ms, [this] { return now_; }};

  ReadingValues stable() {
    Measurement m;
    m.net = "  12.345";
    m.status = "  G S";
    return readingValuesOf(m);
  }
};

TEST_F(ReadingMonitorTest, StatesFollowLinesSilenceAndTheDevice) {
  EXPECT_FALSE(monitor_.deviceOpened());  // the first open: connecting already
  EXPECT_EQ(monitor_.snapshot().state, SessionState::Connecting);
  auto change = monitor_.weightLine(stable());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->previous, SessionState::Connecting);
  EXPECT_EQ(change->current, SessionState::Live);
  EXPECT_FALSE(monitor_.weightLine(stable()));  // no change while live
  now_ += 1000ms;
  EXPECT_EQ(monitor_.snapshot().state, SessionState::Live);  // equal to the limit: still live
  now_ += 1ms;
  EXPECT_EQ(monitor_.snapshot().state, SessionState::Stale);  // reads stale before the reader marks it
  EXPECT_EQ(monitor_.snapshot().age, 1001ms);
  // The snapshot above already read as stale from the clock alone; this call records the change
  // and hands it back once for reporting.
  change = monitor_.checkStale();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->current, SessionState::Stale);
  // Once stale there is no moment left to wait for, so the result is empty.
  EXPECT_FALSE(monitor_.untilStale());
  change = monitor_.deviceLost();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->previous, SessionState::Stale);
  monitor_.deviceOpened();
  EXPECT_EQ(monitor_.snapshot().state, SessionState::Connecting);
  // Only the open after a loss counts as a reconnect; the first open did not.
  EXPECT_EQ(monitor_.snapshot().reconnects, 1u);
  // The silence limit starts afresh with the new device. It is 1001 ms rather than 1000 because a
  // silence equal to the limit is not yet stale.
  EXPECT_EQ(monitor_.untilStale(), 1001ms);
  monitor_.weightLine(stable());
  // Three lines were taken so far, and the one that changed no state counts as well.
  EXPECT_EQ(monitor_.snapshot().sequence, 3u);
  monitor_.close();
  EXPECT_FALSE(monitor_.weightLine(stable()));
  EXPECT_EQ(monitor_.snapshot().state, SessionState::Closed);
}

TEST_F(ReadingMonitorTest, AWaitEndsAtOnceWhenClosedOrAlreadyMet) {
  SessionSnapshot out;
  monitor_.weightLine(stable());
  // The deadline is already the current time, so this succeeds only because the condition is met
  // before any waiting.
  EXPECT_TRUE(monitor_.waitFor([](const SessionSnapshot& s) { return s.sequence == 1; }, now_, out));
  monitor_.close();
  // Closing outranks a condition that would hold and a deadline an hour away, yet the snapshot is
  // still filled in.
  EXPECT_FALSE(monitor_.waitFor([](const SessionSnapshot&) { return true; }, now_ + 1h, out));
  EXPECT_EQ(out.state, SessionState::Closed);
}

}  // namespace
}  // namespace pondrix
