// The compatibility functions' reader: a session over the port they hold,
// which reads whatever device the port holds now.
#include "support/held_reader.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "device/serial_port.h"
#include "serial/fake_device.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::FakeLine;

// Runs the reader over a fake line; collects the lines.
class HeldReaderTest : public ::testing::Test {
 protected:
  HeldReaderTest() : port_(test::fakeOpener(line_)) {}
  ~HeldReaderTest() override { stop(); }

  void start(bool openPort = true) {
    if (openPort) {
      ASSERT_TRUE(port_.openDevice("fake"));
    }
    reader_ = test::startHeldReader(
        port_, [this](auto* b, auto n, const DecodedFrame&) { collect(b, n); },
        [this](const char* what) { failed(what); });
    ASSERT_NE(reader_, nullptr);
  }
  void stop() {
    if (reader_) reader_->close();
    reader_.reset();
  }
  void failed(const char* what) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = what;
    arrived_.notify_all();
  }
  void collect(const unsigned char* buffer, std::size_t count) {
    if (throwOnLine_) throw std::runtime_error("decoder gave up");
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(reinterpret_cast<const char*>(buffer), count);
    arrived_.notify_all();
  }
  std::vector<std::string> waitForLines(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return lines_.size() >= count; });
    return lines_;
  }
  // Waits until the reader has consumed all input.
  void waitDrained() {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      std::lock_guard<std::mutex> lock(line_->lock);
      if (line_->input.empty()) return;
    }
  }

  std::shared_ptr<FakeLine> line_ = std::make_shared<FakeLine>();
  SerialPort port_;
  std::atomic<bool> throwOnLine_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
  std::optional<std::string> failure_;
  std::unique_ptr<Session> reader_;
};

TEST_F(HeldReaderTest, LineSplitAcrossBatchesIsAssembledWhole) {
  start();
  line_->feed("=+  1.5");
  std::this_thread::sleep_for(30ms);
  line_->feed("00 rest\r");
  std::this_thread::sleep_for(30ms);
  line_->feed("\nnext\r\n");
  EXPECT_EQ(waitForLines(2), (std::vector<std::string>{"=+  1.500 rest\r", "next\r"}));
}

TEST_F(HeldReaderTest, FailedReadEndsTheBatchAndKeepsThePartialLine) {
  start();
  line_->feed("par");
  waitDrained();
  {
    std::lock_guard<std::mutex> lock(line_->lock);
    line_->readsUntilFailure = 2;
    for (char c : std::string("tial lost bytes")) line_->input.push_back(static_cast<unsigned char>(c));
  }
  waitDrained();  // the failed read purged the rest
  line_->feed("-line\r\n");
  EXPECT_EQ(waitForLines(1), std::vector<std::string>{"parti-line\r"});
  EXPECT_EQ(line_->purges, 1);
}

// A device that went away mid-line (an unplugged adapter, a dropped link)
// leaves half a line or a discarded overlong one; the next device's bytes
// must start afresh, or the two halves pass for a line the scale never sent.
TEST_F(HeldReaderTest, ANewDeviceStartsAFreshLine) {
  const std::string whole = "=+  0.000    2.000kg   G S   \r";
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"half a line", "=+  0.000    1.5", "00kg   G S   \r\n"},
      {"all but the LF", "=+  0.000    1.500kg   G S   \r", "\n"},
      {"an overlong line", std::string(300, 'x'), "tail\r\n"},
  };
  start();
  for (const auto& c : cases) {
    line_->feed(c.before);
    waitDrained();
    ASSERT_TRUE(port_.openDevice("fake"));
    // The new device's first bytes may end a line of their own or spoil its
    // first one; no line joins the two devices.
    line_->feed(c.after + whole + "\n" + whole + "\n");
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      return !lines_.empty() && lines_.back() == whole;
    })) << c.name;
    const std::vector<std::string> lines = waitForLines(0);
    const std::string joined = (c.before + c.after).substr(0, c.before.size() + c.after.size() - 1);
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(joined))) << c.name;
    EXPECT_THAT(lines, ::testing::Contains(whole)) << c.name;
  }
}

// The read follows the wait: lines cost no question about the queue's size,
// and a batch that fills the buffer is read on until a read comes back short.
TEST_F(HeldReaderTest, ReadsStraightAfterTheWaitInWholeBuffers) {
  const std::string line = "=+  0.000    2.000kg   G S   \r\n";
  std::string batch;
  for (int i = 0; i < 40; ++i) batch += line;  // 1240 bytes: four full reads and a short one
  line_->feed(batch);
  start();
  EXPECT_EQ(waitForLines(40).size(), 40u);
  EXPECT_EQ(line_->pendingQueries, 0);
  const int readsForTheBatch = line_->reads;
  EXPECT_GE(readsForTheBatch, 5);
  line_->feed(line);
  EXPECT_EQ(waitForLines(41).size(), 41u);
  EXPECT_EQ(line_->pendingQueries, 0);
}

// A device that keeps saying input is waiting while none comes must not
// make the reader spin: it rests between such reads.
TEST_F(HeldReaderTest, ADeviceThatAlwaysSaysInputIsReadAtARestingPace) {
  constexpr int kReadsInAQuarterSecondBound = 100;  // about 25 at a 10 ms rest; spinning makes millions
  line_->alwaysSaysInput = true;
  start();
  std::this_thread::sleep_for(50ms);
  const int before = line_->reads;
  std::this_thread::sleep_for(250ms);
  EXPECT_LT(line_->reads - before, kReadsInAQuarterSecondBound);
  line_->feed("still read\r\n");
  EXPECT_EQ(waitForLines(1), std::vector<std::string>{"still read\r"});
}

// Without a device the reader waits for the one the port is given next.
TEST_F(HeldReaderTest, WaitsWithoutADeviceReadsTheOneGivenAndStopsWhenAsked) {
  start(false);
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(port_.openDevice("fake"));
  line_->feed("given later\r\n");
  EXPECT_EQ(waitForLines(1), std::vector<std::string>{"given later\r"});
  stop();
  EXPECT_EQ(line_->openDevices, 1);  // the device stays the port's
}

TEST_F(HeldReaderTest, StopsPromptlyWhileBusy) {
  start();
  for (int i = 0; i < 200; ++i) line_->feed("=+ streaming line\r\n");
  waitForLines(5);
  stop();
  const std::size_t seen = waitForLines(0).size();
  line_->feed("=+ after the stop\r\n");
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(waitForLines(0).size(), seen);
}

TEST_F(HeldReaderTest, FailureEscapingTheLineHandlerEndsTheReaderAndIsTold) {
  throwOnLine_ = true;
  start();
  line_->feed("boom\r\n");
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(arrived_.wait_for(lock, 10s, [&] { return failure_.has_value(); }));
  }
  EXPECT_EQ(failure_, "decoder gave up");
  throwOnLine_ = false;
  line_->feed("not read\r\n");
  std::this_thread::sleep_for(50ms);
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_THAT(lines_, ::testing::IsEmpty());  // the reader has ended
}

}  // namespace
}  // namespace pondrix
