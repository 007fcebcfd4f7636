/*
 * Formats a reading as one line for the terminal. monitorLine picks a fixed sentence when the
 * device is gone or has sent no weight, and otherwise fills the columns and appends the flags;
 * fitToWidth cuts a finished line.
 */
#include "cli/reading_format.h"

#include <cstdio>

#include "client/reading_json.h"

namespace pondrix::cli {
namespace {

constexpr const char* kMissing = "-";
constexpr int kStateColumn = 12;  // "disconnected"

// The pointer leads into text, so it holds only as long as that string does.
const char* orMissing(const Reading& reading, const std::string& text) {
  return reading.hasWeight ? text.c_str() : kMissing;
}

std::string flagNames(const Reading& reading) {
  std::string names;
  for (const char* name : client::setFlags(reading)) {
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names.empty() ? "none" : names;
}

std::string stateColumn(const Reading& reading) {
  char text[32];
  // An age of 2300 ms reads "stale 2.3 s". At 123.4 s the text takes 13 characters and pushes the
  // fields one place right.
  if (reading.state == ScaleState::Stale && reading.ageMs >= 0) {
    std::snprintf(text, sizeof text, "stale %.1f s", static_cast<double>(reading.ageMs) / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%s", client::stateName(reading.state));
  }
  return text;
}

}  // namespace

std::string monitorLine(const Reading& reading) {
  // Tested before hasWeight, so a weight left from before the loss is not shown.
  if (reading.state == ScaleState::Disconnected) return "disconnected: the device is gone; reconnecting";
  if (!reading.hasWeight) return kWaitingText;
  char fields[128];
  std::snprintf(fields, sizeof fields, "%-*s  net %9s %-2s  tare %9s  point %d  flags: ", kStateColumn,
                stateColumn(reading).c_str(), orMissing(reading, reading.netText), reading.unit.c_str(),
                orMissing(reading, reading.tareText), reading.decimals);
  return fields + flagNames(reading);
}

std::string fitToWidth(const std::string& line, std::size_t columns) {
  // At 80 columns a line of 79 stays whole and one of 80 is cut to 79.
  if (columns == 0 || line.size() < columns) return line;
  return line.substr(0, columns - 1);
}

}  // namespace pondrix::cli
