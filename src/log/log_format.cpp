/*
 * Builds log lines and file names from a broken-down time, and supplies the name and age tests
 * that decide which files a sweep removes.
 */
#include "log/log_format.h"

#include <cctype>

namespace pondrix {
namespace {

constexpr std::size_t kStampBufferSize = 80;
constexpr double kSecondsPerDay = 86400.0;

std::string formatTime(const char* format, const std::tm& localTime) {
  char buffer[kStampBufferSize] = {};
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &localTime);
  return std::string(buffer, length);
}

// The cast matters because isdigit is undefined for negative values, which bytes above 0x7f have
// where char is signed.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string formatLogLine(const std::tm& localTime, std::string_view message) {
  std::string line = formatTime("[%Y-%m-%d %H:%M:%S]", localTime);
  line += ' ';
  line += message;
  return line;
}

std::string logFileName(const std::tm& localTime) {
  return "log_" + formatTime("%Y-%m-%d", localTime) + ".log";
}

bool isDailyLogFileName(std::string_view name) {
  // Each 'd' stands for one digit; the fixed parts contain no 'd' of their own.
  constexpr std::string_view kPattern = "log_dddd-dd-dd.log";
  if (name.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool matches = kPattern[i] == 'd' ? isDigit(name[i]) : name[i] == kPattern[i];
    if (!matches) return false;
  }
  return true;
}

// With 7 days the limit is 604800 seconds: that age stays, 604801 goes.
bool isExpired(double ageSeconds, int retentionDays) { return ageSeconds > retentionDays * kSecondsPerDay; }

}  // namespace pondrix
