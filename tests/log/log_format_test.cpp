/*
 * Checks the formatting and naming rules of the log with fixed times and ages, so no file or clock
 * is involved. One broken-down time feeds both the line stamp and the file name, and the other
 * tests cover which names count as daily logs and when an age has expired.
 */
#include "log/log_format.h"

#include <gmock/gmock.h>

namespace pondrix {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so October 2024 is stored as 124 and 9.
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

TEST(LogFormat, StampsLineAndNamesFileFromTheSameInstant) {
  const std::tm lastSecond = at(2024, 10, 7, 23, 59, 59);
  EXPECT_EQ(formatLogLine(lastSecond, "hello"), "[2024-10-07 23:59:59] hello");
  EXPECT_EQ(logFileName(lastSecond), "log_2024-10-07.log");
  EXPECT_EQ(formatLogLine(at(2025, 1, 2, 3, 4, 5), ""), "[2025-01-02 03:04:05] ");
}

TEST(LogFormat, RecognisesOnlyDailyLogNames) {
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {"log_2024-10-07.log", true},  {"log_1999-01-31.log", true},
      {"log_server.log", false},     {"log_2024-10-07.log.bak", false},
      {"log_2024-1-07.log", false},  {"log_2024_10_07.log", false},
      {"LOG_2024-10-07.log", false}, {"log_2024-10-07.txt", false},
      {"log_abcd-ef-gh.log", false}, {"log_.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDailyLogFileName(c.name), c.ours) << c.name;
}

TEST(LogFormat, ExpiresOnlyStrictlyOlderThanRetention) {
  EXPECT_FALSE(isExpired(5 * 86400.0, 5));
  EXPECT_TRUE(isExpired(5 * 86400.0 + 1, 5));
  EXPECT_FALSE(isExpired(7 * 86400.0 - 1, 7));
  // A negative age, from a file stamped later than now, must not expire.
  EXPECT_FALSE(isExpired(-100, 5));
}

}  // namespace
}  // namespace pondrix
