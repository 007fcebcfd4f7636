/*
 * Drives ScaleConnection against two fake devices and checks its return codes, device ownership
 * and log lines. A successful open starts a reader, which passes lines to onLine; there they are
 * stored under mutex_ and the waiting test is woken. A device stays held until close or until
 * another one replaces it, even if its setup failed or its reader died, and openDevices on the
 * fake shows when it is let go.
 */
#include "compat/scale_connection.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "log/daily_log.h"
#include "protocol/scale_protocol.h"
#include "serial/fake_device.h"
#include "support/gbk.h"
#include "support/log_file.h"
#include "support/log_texts.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::FakeLine;
using test::toGbk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ScaleConnectionTest : public ::testing::Test {
 protected:
  ScaleConnectionTest() { first_->exclusive = second_->exclusive = true; }

  // "first" and "second" are two devices; anything else is missing.
  DeviceOpener opener() {
    auto first = test::fakeOpener(first_, {"first"});
    auto second = test::fakeOpener(second_, {"second"});
    // Copies both openers, so it outlives this function. A name neither knows ends in a null
    // device, which openDevice reports as -1.
    return [first, second](const std::string& name) {
      auto device = first(name);
      return device ? std::move(device) : second(name);
    };
  }
  SessionOptions reading() {
    SessionOptions options;
    options.onFrame = [this](const unsigned char* b, std::size_t n, const DecodedFrame&) { onLine(b, n); };
    return options;
  }
  void onLine(const unsigned char* buffer, std::size_t count) {
    if (failOnLine_) throw std::runtime_error("");
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is passed on so that the text keeps its CR and any NUL bytes.
    lines_.emplace_back(reinterpret_cast<const char*>(buffer), count);
    arrived_.notify_all();
  }
  // Looks at the newest line only, so a test must wait for one line before it feeds the next. A
  // line that came before the call still counts, because the condition is tested before sleeping;
  // after 10 seconds without it the result is false.
  bool waitForLine(const std::string& expected) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] { return !lines_.empty() && lines_.back() == expected; });
  }
  std::vector<std::string> logged() { return test::logMessages(dir_.path()); }

  test::TempDir dir_;
  DailyLog log_{dir_.path()};
  std::shared_ptr<FakeLine> first_ = std::make_shared<FakeLine>();
  std::shared_ptr<FakeLine> second_ = std::make_shared<FakeLine>();
  std::atomic<bool> failOnLine_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
  // Declared last for two reasons: its initializer needs first_ and second_, and it is destroyed
  // first, while the mutex and lines its callback uses still exist.
  ScaleConnection connection_{log_, reading(), opener()};
};

using test::kOpened;
using test::kOpenFailed;
using test::kThreadClosed;
using test::kThreadStart;

TEST_F(ScaleConnectionTest, OpensStartsTheReaderAndCloses) {
  EXPECT_EQ(connection_.openDevice("first", 9600), 1);
  // A successful open lowers the retention to 5 days; the failing opens below leave it at 7.
  EXPECT_EQ(log_.retentionDays(), 5);
  first_->feed("hello\r\n");
  // The LF ends the line and is dropped, while the CR stays part of it.
  EXPECT_TRUE(waitForLine("hello\r"));
  connection_.close();
  EXPECT_EQ(first_->openDevices, 0);
  EXPECT_THAT(logged(), ElementsAre(kThreadStart, kOpened, kThreadClosed));
}

TEST_F(ScaleConnectionTest, MissingDeviceFailsWithoutStartingAReader) {
  EXPECT_EQ(connection_.openDevice("missing", 9600), -1);
  EXPECT_EQ(connection_.openDevice("", 9600), -1);
  EXPECT_FALSE(connection_.hasReader());
  EXPECT_EQ(log_.retentionDays(), 7);
  connection_.close();
  EXPECT_THAT(logged(), ElementsAre(kOpenFailed, kOpenFailed));
}

TEST_F(ScaleConnectionTest, RejectedBaudRateKeepsTheDeviceUntilClose) {
  first_->configureFails = true;
  EXPECT_EQ(connection_.openDevice("first", 9600), -1);
  // The device was opened before the baud rate was refused, so -1 does not mean that nothing is
  // held.
  EXPECT_EQ(first_->openDevices, 1);
  EXPECT_EQ(log_.retentionDays(), 7);
  const unsigned char zero[] = {'Z', '4', '\r', '\n'};
  EXPECT_TRUE(connection_.port().writeBytes(zero, sizeof zero));  // still written to that device
  connection_.close();
  EXPECT_EQ(first_->openDevices, 0);
  EXPECT_THAT(logged(), ElementsAre(kOpenFailed));  // no reader stopped: no close line
}

TEST_F(ScaleConnectionTest, SecondOpenOfTheHeldDeviceFailsButOrphansNothing) {
  ASSERT_EQ(connection_.openDevice("first", 9600), 1);
  EXPECT_EQ(connection_.openDevice("first", 9600), -1);
  first_->feed("still read\r\n");
  EXPECT_TRUE(waitForLine("still read\r"));
  connection_.close();
  EXPECT_EQ(first_->openDevices, 0);
  EXPECT_EQ(connection_.openDevice("first", 9600), 1);  // released, so it opens again
}

TEST_F(ScaleConnectionTest, OpeningAnotherDeviceWhileReadingReplacesTheFirst) {
  ASSERT_EQ(connection_.openDevice("first", 9600), 1);
  EXPECT_EQ(connection_.openDevice("second", 9600), 2);
  // Released at the latest when the reader's idle wait on it ends.
  EXPECT_TRUE(eventually([&] { return first_->openDevices == 0; }));
  second_->feed("from second\r\n");
  EXPECT_TRUE(waitForLine("from second\r"));
  connection_.close();
  EXPECT_EQ(second_->openDevices, 0);
  // The replacement logs a second reader start but no second opened line, and the first reader's
  // end leaves no close line.
  EXPECT_THAT(logged(), ElementsAre(kThreadStart, kOpened, kThreadStart, kThreadClosed));
}

TEST_F(ScaleConnectionTest, CloseWithoutReaderLogsNothingAndCanRepeat) {
  connection_.close();
  ASSERT_EQ(connection_.openDevice("first", 9600), 1);
  connection_.close();
  connection_.close();
  EXPECT_THAT(logged(), ElementsAre(kThreadStart, kOpened, kThreadClosed));
}

TEST_F(ScaleConnectionTest, ReaderThatEndedByItselfStillHoldsTheDevice) {
  // Set before opening, so the first line fed makes onLine throw and ends the reader.
  failOnLine_ = true;
  ASSERT_EQ(connection_.openDevice("first", 9600), 1);
  first_->feed("x\r\n");
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    // Three messages are the reader start, the opened line and the exception, so the reader has
    // failed by then.
    if (logged().size() == 3) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(logged().back(), "fun function:Unknown exception");
  // The dead reader's device was not released, so opening it again is refused until close.
  EXPECT_EQ(connection_.openDevice("first", 9600), -1);
  connection_.close();
  EXPECT_EQ(first_->openDevices, 0);
  // Close logs its line even though the reader had already ended; after a refused baud rate, where
  // none was started, it does not.
  EXPECT_EQ(logged().back(), kThreadClosed);
}

}  // namespace
}  // namespace pondrix
