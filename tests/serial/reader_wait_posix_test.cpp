// How the compatibility reader waits on a real POSIX line: a silent port
// costs it no wake-ups, a stop wakes it at once, a command goes out while it
// waits, and a hung-up line never makes it spin. Each figure is an event
// count with a generous bound, not a speed.
#include <gmock/gmock.h>

#include <future>
#include <mutex>
#include <thread>

#include "device/serial_port.h"
#include "support/hanging_pty_posix.h"
#include "support/held_reader.h"
#include "support/scale_side.h"
#include "support/thread_usage_posix.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A reader that blocks without a limit wakes far less often than this in a
// second; one that polled every 5 ms would wake 200 times.
constexpr long kSilentSecondWakeBound = 20;
// A reader resting 5 ms on a dead line uses a few ms of CPU a second; a
// spinning one uses most of the second.
constexpr double kDeadLineCpuBound = 0.25;

// The reader over a real device; counts the lines, and knows its thread
// from the first.
class ReaderOnDevice {
 public:
  explicit ReaderOnDevice(const std::string& device) {
    if (!port_.openDevice(device) || !port_.configurePort(9600))
      throw std::runtime_error("cannot open " + device);
    reader_ = test::startHeldReader(port_, [this](const unsigned char*, std::size_t, const DecodedFrame&) {
      std::call_once(identified_, [this] { self_ = test::currentThread(); });
      ++lines_;
    });
    if (!reader_) throw std::runtime_error("the reader did not start");
  }
  // `unblock` makes a reader that missed its wake-up return, so a failed
  // test still ends.
  ~ReaderOnDevice() {
    stop([] {});
  }
  ReaderOnDevice(const ReaderOnDevice&) = delete;
  ReaderOnDevice& operator=(const ReaderOnDevice&) = delete;

  // True when the reader ended on the wake-up alone.
  bool stop(const std::function<void()>& unblock) {
    if (!reader_) return true;
    std::future<void> closed = std::async(std::launch::async, [this] { reader_->close(); });
    const bool woke = closed.wait_for(test::kEventDeadline) == std::future_status::ready;
    if (!woke) unblock();
    closed.get();
    reader_.reset();
    return woke;
  }

  SerialPort& port() { return port_; }
  unsigned long lines() const { return lines_; }
  // Once a line has come.
  const test::ThreadIdentity& thread() const { return self_; }

 private:
  SerialPort port_;
  std::atomic<unsigned long> lines_{0};
  std::once_flag identified_;
  test::ThreadIdentity self_;
  std::unique_ptr<Session> reader_;
};

long wakesOverOneSecond(pid_t tid) {
  const long before = test::contextSwitchesOf(tid);
  std::this_thread::sleep_for(1s);
  return test::contextSwitchesOf(tid) - before;
}

TEST(ReaderWait, ASilentPortCostsNoWakeUpsAndAStopWakesTheReaderAtOnce) {
  auto scale = test::openScaleSide();
  ReaderOnDevice reader(scale->libraryDevice());
  scale->send("=+ one line\r\n");
  ASSERT_TRUE(eventually([&] { return reader.lines() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_LT(wakesOverOneSecond(reader.thread().tid), kSilentSecondWakeBound);
  EXPECT_TRUE(reader.stop([&] { scale->send("\r\n"); }));
}

// The wait holds no lock: a command written meanwhile goes out at once.
TEST(ReaderWait, ACommandGoesOutWhileTheReaderWaitsOnASilentLine) {
  auto scale = test::openScaleSide();
  ReaderOnDevice reader(scale->libraryDevice());
  std::this_thread::sleep_for(50ms);
  const std::string command = "T3\r\n";
  std::future<bool> written = std::async(std::launch::async, [&] {
    return reader.port().writeBytes(reinterpret_cast<const unsigned char*>(command.data()), command.size());
  });
  const bool returned = written.wait_for(test::kEventDeadline) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the write waited behind the reader";
  if (!returned) scale->send("\r\n");
  EXPECT_TRUE(written.get());
  EXPECT_EQ(scale->receive(command.size(), 10s), command);
}

TEST(ReaderWait, AHungUpLineNeverMakesTheReaderSpinAndAStopStillEndsIt) {
  test::HangingPty pty;
  ReaderOnDevice reader(pty.device());
  pty.send("=+ one line\r\n");
  ASSERT_TRUE(eventually([&] { return reader.lines() == 1; }));
  pty.hangUp();
  std::this_thread::sleep_for(100ms);
  const double before = test::cpuSecondsOf(reader.thread().handle);
  std::this_thread::sleep_for(1s);
  EXPECT_LT(test::cpuSecondsOf(reader.thread().handle) - before, kDeadLineCpuBound);
  EXPECT_TRUE(reader.stop([] {}));
}

}  // namespace
}  // namespace pondrix
