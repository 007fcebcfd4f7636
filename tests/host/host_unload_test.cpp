// Unloading the library while its reader runs, and exiting without
// CloseScale. Each scenario runs in a child process under a deadline, so a
// hang fails the test instead of blocking the suite.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "compat/library.h"
#include "serial/fake_device.h"
#include "support/child_run.h"
#include "support/gbk.h"
#include "support/host_library.h"
#include "support/log_file.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/temp_dir.h"
#include "support/waiting.h"
#include "unload/unload_context.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;

const std::string kThreadClosed = test::toGbk(u8"线程关闭成功");

constexpr auto kChildDeadline = 20s;

// Runs body in a child; its return value is the exit code.
int inChild(const std::function<int()>& body) {
  const test::ChildOutcome outcome = test::runInChild(body, kChildDeadline);
  EXPECT_TRUE(outcome.finished) << "the child hung; stderr:\n" << outcome.err;
  return outcome.exitCode;
}

bool deviceIsFree(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Loads the library, opens the scale and waits until a streamed weight is read.
std::unique_ptr<test::HostLibrary> loadAndStream(test::ScaleSide& scale) {
  std::unique_ptr<test::HostLibrary> library;
  try {
    library = std::make_unique<test::HostLibrary>(PONDRIX_LIBRARY_PATH);
  } catch (const std::exception&) {
    _exit(10);
  }
  if (library->OpenDevice(scale.libraryDevice().c_str(), 9600) != 1) _exit(11);
  for (int i = 0; i < 1000; ++i) {
    scale.send(test::onWire(test::weightLine("  0.000", "   1.000", "kg", "ZNG S")));
    const char* value = library->GetStringWeight();
    if (value && std::string(value) == "1.000") return library;
    std::this_thread::sleep_for(5ms);
  }
  _exit(12);
}

class HostUnloadTest : public ::testing::Test {
 protected:
  // A daily file last written `days` days and an hour ago.
  void age(const std::string& name, int days) {
    namespace fs = std::filesystem;
    dir_.write(name, "old");
    fs::last_write_time(dir_.file(name),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * days + 1));
  }

  test::TempDir dir_;
};

TEST_F(HostUnloadTest, DlcloseWhileStreamingStopsTheReaderAndReleasesTheDevice) {
  const int result = inChild([&] {
    test::WorkingDirectory inside(dir_.path());
    auto scale = test::openScaleSide();
    for (int cycle = 0; cycle < 20; ++cycle) {
      const auto library = loadAndStream(*scale);
      std::thread streaming([&] { scale->send(std::string(2000, 'x')); });
      if (!library->unload()) return 20;
      streaming.join();
      if (!deviceIsFree(scale->libraryDevice())) return 21;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
  const auto messages = test::logMessages(dir_.path());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kThreadClosed), 20);
}

// Once the scale is silent the reader blocks without a limit; only the
// unload's wake-up can end it, within the child's deadline.
TEST_F(HostUnloadTest, DlcloseOfASilentPortWakesTheBlockedReader) {
  const int result = inChild([&] {
    test::WorkingDirectory inside(dir_.path());
    auto scale = test::openScaleSide();
    for (int cycle = 0; cycle < 5; ++cycle) {
      const auto library = loadAndStream(*scale);
      std::this_thread::sleep_for(100ms);
      if (!library->unload()) return 20;
      if (!deviceIsFree(scale->libraryDevice())) return 21;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
  const auto messages = test::logMessages(dir_.path());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kThreadClosed), 5);
}

TEST_F(HostUnloadTest, ExitWithoutCloseScaleEndsCleanly) {
  const int result = inChild([&] {
    test::WorkingDirectory inside(dir_.path());
    auto scale = test::openScaleSide();
    // Left loaded and reachable on purpose: exit runs with the reader going.
    static const test::HostLibrary* const kept = loadAndStream(*scale).release();
    static_cast<void>(kept);
    std::exit(0);
    return 99;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(test::logMessages(dir_.path()).back(), kThreadClosed);
}

TEST_F(HostUnloadTest, UnloadSweepsWithTheRetentionLeftByOpen) {
  age("log_2020-01-01.log", 6);
  age("log_2020-01-02.log", 4);
  age("log_keep.log", 30);
  const int result = inChild([&] {
    test::WorkingDirectory inside(dir_.path());
    auto scale = test::openScaleSide();
    loadAndStream(*scale)->unload();
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(dir_.exists("log_2020-01-01.log"));
  EXPECT_TRUE(dir_.exists("log_2020-01-02.log"));
  EXPECT_TRUE(dir_.exists("log_keep.log"));
}

// The teardown Windows runs at process exit, with the reader left where the
// OS may kill it: inside a read, under the port lock. Nothing on the way may
// take that lock (Windows would end the process there, before the host's
// own detach handlers and the retention sweep).
TEST_F(HostUnloadTest, ProcessExitTeardownPastAReaderStrandedOnThePortLockEndsAndSweeps) {
  age("log_2020-01-01.log", 6);
  age("log_2020-01-02.log", 4);
  const int result = inChild([&] {
    auto line = std::make_shared<test::FakeLine>();
    auto library = std::make_unique<Library>(dir_.path(), test::fakeOpener(line));
    if (library->connection().openDevice("scale", 9600) != 1) return 11;
    line->stallReads = true;
    line->feed("=");
    if (!test::eventually([&] { return line->stalledReads > 0; })) return 12;
    setUnloadTeardown(Teardown::ProcessExit);
    library.reset();
    return 0;
  });
  EXPECT_EQ(result, 0) << "-1: the teardown hung";
  EXPECT_FALSE(dir_.exists("log_2020-01-01.log"));
  EXPECT_TRUE(dir_.exists("log_2020-01-02.log"));
  const auto messages = test::logMessages(dir_.path());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), kThreadClosed);
}

}  // namespace
}  // namespace pondrix
