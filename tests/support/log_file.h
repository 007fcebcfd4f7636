// The one reader of the library's daily logs for every suite.
#pragma once

#include <ios>
#include <map>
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

// Every daily log file of a directory, read as the files grow: a run that
// straddles midnight writes two.
class LogReader {
 public:
  explicit LogReader(std::string directory) : directory_(std::move(directory)) {}
  // The bytes added to the log files since the last call, in file-name order.
  std::string newBytes();
  // The same cut into lines (without their line end).
  std::vector<std::string> newLines();

 private:
  std::string directory_;
  std::map<std::string, std::streamoff> readUpTo_;  // by file name
};

// The texts that follow each `marker` in all of a directory's log files:
// `width` bytes each, in file-name and then file order.
std::vector<std::string> loggedAfter(const std::string& directory, const std::string& marker,
                                     std::size_t width);

}  // namespace pondrix::test
