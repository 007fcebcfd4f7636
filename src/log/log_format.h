// Pure formatting for the daily log: everything that depends on a time value
// but not on the clock or the file system.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace pondrix {

// "[%Y-%m-%d %H:%M:%S] " + message
std::string formatLogLine(const std::tm& localTime, std::string_view message);

// "log_%Y-%m-%d.log"
std::string logFileName(const std::tm& localTime);

// True only for names this library writes: "log_" + YYYY-MM-DD + ".log".
bool isDailyLogFileName(std::string_view name);

// Files strictly older than the retention period are swept; equal age stays.
bool isExpired(double ageSeconds, int retentionDays);

}  // namespace pondrix
