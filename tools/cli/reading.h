// One reading of the scale as the tool shows it: the session's snapshot
// with the net and tare kept as the texts the scale's decimals give.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pondrix::cli {

// The session's connection state, as the library names them.
enum class LinkState { Connecting, Live, Stale, Disconnected, Closed };

struct Reading {
  LinkState state = LinkState::Connecting;
  std::optional<std::string> net;  // a number as text, "--UL--", "--OL--", or none yet
  std::optional<std::string> tare;
  std::optional<std::string> unit;
  int decimals = 3;
  bool zero = false;
  bool tared = false;
  bool stable = false;  // the library reports it only while live
  bool underRange = false;
  bool overRange = false;
  std::uint64_t sequence = 0;  // weight lines since open
  std::int64_t ageMs = -1;     // since the last weight line; -1 when none
  std::chrono::system_clock::time_point takenAt{};
};

// The net (or the tare) as a number; none before the first line and while
// out of range.
std::optional<double> netValue(const Reading& reading);
std::optional<double> tareValue(const Reading& reading);

// The state's name as the library and the JSON give it ("live", "stale", ...).
const char* stateName(LinkState state);

}  // namespace pondrix::cli
