/*
 * Drives DailyLog against real files in a temporary directory: what it writes, how it behaves when
 * it cannot write, and which old files it deletes. The writing tests log through one object and
 * then read the day's file back, raw where exact bytes matter and split into messages elsewhere.
 * The LogSweep tests plant back-dated files first, then let the log's destructor or a direct sweep
 * decide which of them go.
 */
#include "log/daily_log.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "log/log_files.h"
#include "log/messages.h"
#include "support/gbk.h"
#include "support/log_file.h"
#include "support/temp_dir.h"

namespace pondrix {
namespace {

using test::kNewline;
using test::logMessages;
using test::readTodaysLog;
using test::TempDir;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

TEST(DailyLog, AppendsStampedLinesInCallOrder) {
  // Declared before the log so that it is destroyed after it: the log's destructor still sweeps
  // this directory.
  TempDir dir;
  DailyLog log(dir.path());
  log.log("first");
  log.log("second");
  const std::string bytes = readTodaysLog(dir.path());
  // Each stamp takes 22 bytes: a bracket, 19 characters of date and time, then "] ". "first" adds
  // 5 and "second" one more, so the text comes to 55 bytes before the two line ends.
  ASSERT_EQ(bytes.size(), 2 * (22 + 5) + 1 + 2 * std::string(kNewline).size());
  EXPECT_EQ(bytes[0], '[');
  EXPECT_EQ(bytes.substr(20, 2), "] ");
  EXPECT_THAT(logMessages(dir.path()), ElementsAre("first", "second"));
}

TEST(DailyLog, WritesMessagesAsGbkBytesWithThePlatformLineEnd) {
  TempDir dir;
  DailyLog log(dir.path());
  log.log(msg::kOpenFailed);
  log.log(msg::kOpenSucceeded);
  log.log(msg::kNetEmpty);
  EXPECT_THAT(logMessages(dir.path()),
              ElementsAre(test::toGbk(u8"打开串口失败"), test::toGbk(u8"串口打开成功！"),
                          test::toGbk(u8"net value 数据返回空！")));
  const std::string bytes = readTodaysLog(dir.path());
  EXPECT_EQ(bytes.substr(bytes.size() - std::string(kNewline).size()), kNewline);
}

TEST(DailyLog, EmbeddedLineEndsFollowTextMode) {
  TempDir dir;
  DailyLog log(dir.path());
  log.log("a\nb\rc\r");
  const std::string bytes = readTodaysLog(dir.path());
  // Only \n becomes the platform line end; a lone \r stays as it is, even right before the line's
  // own end. The offset 22 skips the stamp.
  EXPECT_EQ(bytes.substr(22), std::string("a") + kNewline + "b\rc\r" + kNewline);
}

TEST(DailyLog, DisabledLogWritesNothing) {
  TempDir dir;
  DailyLog log(dir.path());
  log.setEnabled(false);
  log.log("dropped");
  // Disabled means that not even an empty file is created, and the later check shows that the
  // dropped line was not kept back for re-enabling.
  EXPECT_FALSE(dir.exists(test::todaysLogName()));
  log.setEnabled(true);
  log.log("kept");
  EXPECT_THAT(logMessages(dir.path()), ElementsAre("kept"));
}

TEST(DailyLog, UnwritableFileIsDroppedSilently) {
  TempDir dir;
  // A directory where the day's file should be: the open fails.
  fs::create_directory(dir.file(test::todaysLogName()));
  DailyLog log(dir.path());
  EXPECT_NO_THROW(log.log("lost"));
  DailyLog missing(dir.file("no-such-directory/"));
  EXPECT_NO_THROW(missing.log("lost"));
}

TEST(DailyLog, LinesFromManyThreadsNeverInterleave) {
  TempDir dir;
  DailyLog log(dir.path());
  const std::string payload(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) log.log(payload);
    });
  }
  for (auto& thread : threads) thread.join();
  const auto messages = logMessages(dir.path());
  ASSERT_EQ(messages.size(), 200u);
  // Four threads write 50 lines each. A torn or merged line would change the count of 200 or
  // differ from the payload.
  for (const auto& message : messages) EXPECT_EQ(message, payload);
}

class LogSweep : public ::testing::Test {
 protected:
  // A file last written `days` days (plus `extraSeconds`) before `now_`.
  void age(const std::string& name, double days, int extraSeconds = 0) {
    dir_.write(name, "old");
    // Subtracts from the file clock's own now, because its epoch need not match the system
    // clock's.
    const auto when = fs::file_time_type::clock::now() -
                      std::chrono::seconds(static_cast<long long>(days * 86400) + extraSeconds);
    fs::last_write_time(dir_.file(name), when);
  }

  TempDir dir_;
};

// The dates in the names are all years old, yet the file written 6 days ago stays: age comes from
// the last write time, and the name only decides whether the file may be touched.
TEST_F(LogSweep, DeletesOnlyOwnDailyFilesOlderThanRetention) {
  age("log_2020-01-01.log", 8);
  age("log_2020-01-02.log", 6);
  age("log_server.log", 30);
  age("log_2020-01-03.log.bak", 30);
  age("other.txt", 30);
  { DailyLog log(dir_.path()); }  // destruction sweeps with the default 7 days
  EXPECT_FALSE(dir_.exists("log_2020-01-01.log"));
  EXPECT_TRUE(dir_.exists("log_2020-01-02.log"));
  EXPECT_TRUE(dir_.exists("log_server.log"));
  EXPECT_TRUE(dir_.exists("log_2020-01-03.log.bak"));
  EXPECT_TRUE(dir_.exists("other.txt"));
}

TEST_F(LogSweep, UsesTheRetentionInForceAtTeardown) {
  age("log_2020-01-02.log", 6);
  {
    DailyLog log(dir_.path());
    log.setRetentionDays(5);
  }
  // Six days is within the default of 7, so only the shorter retention set before the scope closed
  // can have removed it.
  EXPECT_FALSE(dir_.exists("log_2020-01-02.log"));
}

TEST_F(LogSweep, KeepsAFileWhoseAgeEqualsTheLimit) {
  dir_.write("log_2020-01-05.log", "x");
  std::time_t recorded = 0;
  // Takes the write time as the log code itself sees it, in whole seconds, so the limit can be hit
  // exactly. The directory holds one file, so the callback's last value is that file's.
  forEachLogFile(dir_.path(), [&](const std::string&, std::time_t lastWrite) { recorded = lastWrite; });
  DailyLog log(dir_.path());
  log.setRetentionDays(5);
  log.sweep(recorded + 5 * 86400);
  EXPECT_TRUE(dir_.exists("log_2020-01-05.log"));
  // An age of 432000 seconds was kept; 432001 is past the limit.
  log.sweep(recorded + 5 * 86400 + 1);
  EXPECT_FALSE(dir_.exists("log_2020-01-05.log"));
}

}  // namespace
}  // namespace pondrix
