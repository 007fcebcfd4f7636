#pragma once

#include <string>
#include <vector>

namespace pondrix::test {

// The platform's line end in a text-mode file.
#ifdef _WIN32
inline constexpr const char kNewline[] = "\r\n";
#else
inline constexpr const char kNewline[] = "\n";
#endif

// Raw bytes of today's log file in directory ("" if there is none).
std::string readTodaysLog(const std::string& directory);

// The messages of today's log, stamps cut off, split at the platform's line end.
std::vector<std::string> logMessages(const std::string& directory);

// Name of the daily log file for the current day.
std::string todaysLogName();

}  // namespace pondrix::test
