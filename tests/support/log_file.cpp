#include "support/log_file.h"

#include <ctime>
#include <fstream>
#include <iterator>

#include "log/log_files.h"
#include "log/log_format.h"

namespace pondrix::test {

std::string todaysLogName() { return logFileName(localTimeOf(std::time(nullptr))); }

std::string readTodaysLog(const std::string& directory) {
  std::ifstream in(directory + todaysLogName(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "[YYYY-MM-DD HH:MM:SS] " is 22 bytes.
std::vector<std::string> logMessages(const std::string& directory) {
  constexpr std::size_t kStampLength = 22;
  const std::string bytes = readTodaysLog(directory);
  const std::string newline = kNewline;
  std::vector<std::string> messages;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find(newline, start)) != std::string::npos; start = end + newline.size()) {
    const std::string line = bytes.substr(start, end - start);
    messages.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
  }
  return messages;
}

}  // namespace pondrix::test
