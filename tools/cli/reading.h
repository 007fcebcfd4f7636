// What the library reports at one moment, gathered from its reading calls.
#pragma once

#include <optional>
#include <string>

namespace pondrix::cli {

struct Reading {
  std::optional<std::string> net;  // a number as text, "--UL--", "--OL--", or none yet
  std::optional<std::string> tare;
  std::optional<std::string> unit;
  int decimals = 3;
  bool zero = false;
  bool tared = false;
  bool stable = false;
  bool under = false;
  bool over = false;
};

// The net as a number; none before the first line and while out of range.
std::optional<double> netValue(const Reading& reading);

}  // namespace pondrix::cli
