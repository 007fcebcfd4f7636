// The sim's --record file as the tests read it.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pondrix::sim::test {

// Reads the file afresh on each call, in written order. A file that cannot be opened gives an
// empty list.
inline std::vector<nlohmann::json> readRecord(const std::string& path) {
  std::vector<nlohmann::json> events;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
  return events;
}

inline bool recorded(const std::string& path, const char* command, bool accepted) {
  for (const nlohmann::json& event : readRecord(path)) {
    // The default is the opposite of what is sought, so an event without "accepted" never matches.
    if (event.value("command", "") == command && event.value("accepted", !accepted) == accepted) return true;
  }
  return false;
}

}  // namespace pondrix::sim::test
