/*
 * Reads logs back for tests in two ways: today's file whole, or whatever all log files gained
 * since a LogReader last looked. The line and marker helpers only cut up the bytes these two
 * return. Directories are joined to file names as they stand, so they must end in a separator.
 */
#include "support/log_file.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "log/log_files.h"
#include "log/log_format.h"

namespace pondrix::test {

std::string todaysLogName() { return logFileName(localTimeOf(std::time(nullptr))); }

// A file that cannot be opened reads as an empty string.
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
  // Only text closed by a newline counts; an unfinished last line is left out.
  for (std::size_t end; (end = bytes.find(newline, start)) != std::string::npos;
       start = end + newline.size()) {
    const std::string line = bytes.substr(start, end - start);
    // A line shorter than the stamp is kept whole, since substr would throw past its end.
    messages.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
  }
  return messages;
}

std::string LogReader::newBytes() {
  std::vector<std::string> names;
  forEachLogFile(directory_, [&](const std::string& name, std::time_t) { names.push_back(name); });
  // Sorting fixes the order in which the files' bytes are joined, whatever order the listing
  // gives.
  std::sort(names.begin(), names.end());
  std::string bytes;
  for (const std::string& name : names) {
    std::ifstream file(directory_ + name, std::ios::binary);
    if (!file) continue;
    // A reference, so the addition below moves the stored offset: a file read up to 100 that has
    // grown to 130 yields 30 bytes and is next read from 130.
    std::streamoff& readUpTo = readUpTo_[name];
    file.seekg(readUpTo);
    const std::string added((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    readUpTo += static_cast<std::streamoff>(added.size());
    bytes += added;
  }
  return bytes;
}

std::vector<std::string> LogReader::newLines() {
  std::istringstream bytes(newBytes());
  std::vector<std::string> lines;
  for (std::string line; std::getline(bytes, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> loggedAfter(const std::string& directory, const std::string& marker,
                                     std::size_t width) {
  const std::string bytes = LogReader(directory).newBytes();
  std::vector<std::string> texts;
  // Searching on from at + 1 finds overlapping markers too. Near the end substr gives what is
  // left: marker "w=" with width 3 in "w=12" yields "12".
  for (std::size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
    texts.push_back(bytes.substr(at + marker.size(), width));
  }
  return texts;
}

}  // namespace pondrix::test
