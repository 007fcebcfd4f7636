// Texts several families write alike: fields padded to a width, values
// with the scale's decimals.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sim/family_dialect.h"

namespace pondrix::sim::family {

std::string padLeft(std::string_view text, std::size_t width, char fill = ' ');
std::string padRight(std::string_view text, std::size_t width, char fill = ' ');
// value with the decimals, '.' whatever the locale; never "-0".
std::string valueText(double value, int decimals);
// Magnitude zero-filled to width ("0001.25"), without a sign.
std::string zeroFilled(double value, int decimals, std::size_t width);

// The scale displays the net weight: the gross when no tare is in effect.
// extraDecimals: 1 for a high-resolution request.
struct Shown {
  Reading reading;
  double value = 0.0;
  int decimals = 0;
};
Shown shown(const ScaleModel& model, int extraDecimals = 0);

// Below zero on the display, or under range.
bool negative(const Reading& reading);

// Splits a line-based family's input at `end`; requests longer than
// kMaxRequest without it are dropped as noise.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxRequest = 64;

  explicit LineSplitter(std::string_view end) : end_(end) {}
  // Appends bytes; returns the complete lines, each with its terminator.
  std::vector<std::string> feed(std::string_view bytes);
  void clear() { pending_.clear(); }

 private:
  std::string end_;
  std::string pending_;
};

void hear(DialectOutput& out, std::string_view bytes, std::string_view name, bool understood);
void act(DialectOutput& out, std::string_view what, bool done, std::string_view request);
void reply(DialectOutput& out, std::string bytes, std::string_view kind);

// A request that waits for the reading to settle, or for its time-out.
struct Waiting {
  std::string request;
  std::string name;
  double until = 0.0;
};

}  // namespace pondrix::sim::family
