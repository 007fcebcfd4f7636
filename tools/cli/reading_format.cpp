#include "reading_format.h"

#include <cstdio>
#include <cstdlib>

namespace pondrix::cli {
namespace {

constexpr const char* kMissing = "-";

const char* orMissing(const std::optional<std::string>& text) { return text ? text->c_str() : kMissing; }

std::string flagNames(const Reading& reading) {
  const struct {
    bool set;
    const char* name;
  } flags[] = {{reading.zero, "zero"},
               {reading.tared, "tare"},
               {reading.stable, "stable"},
               {reading.under, "under"},
               {reading.over, "over"}};
  std::string names;
  for (const auto& flag : flags) {
    if (!flag.set) continue;
    if (!names.empty()) names += ' ';
    names += flag.name;
  }
  return names.empty() ? "none" : names;
}

nlohmann::ordered_json textOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<double> netValue(const Reading& reading) {
  // "--UL--" and "--OL--" hold no digits, so they convert to nothing.
  if (!reading.net) return std::nullopt;
  const char* begin = reading.net->c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  return value;
}

std::string monitorLine(const Reading& reading) {
  char fields[96];
  std::snprintf(fields, sizeof fields, "net %9s %-2s  tare %9s  point %d  flags: ", orMissing(reading.net),
                reading.unit ? reading.unit->c_str() : "", orMissing(reading.tare), reading.decimals);
  return fields + flagNames(reading);
}

nlohmann::ordered_json readingJson(const Reading& reading) {
  const std::optional<double> value = netValue(reading);
  return {{"net", textOrNull(reading.net)},
          {"value", value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr)},
          {"unit", textOrNull(reading.unit)},
          {"tare", textOrNull(reading.tare)},
          {"decimals", reading.decimals},
          {"zero", reading.zero},
          {"tared", reading.tared},
          {"stable", reading.stable},
          {"under", reading.under},
          {"over", reading.over}};
}

}  // namespace pondrix::cli
