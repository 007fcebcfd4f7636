#include "cli/reading_format.h"

#include <cstdio>
#include <cstdlib>

#include "client/json_text.h"

namespace pondrix::cli {
namespace {

constexpr const char* kMissing = "-";
constexpr int kStateColumn = 12;  // "disconnected"

const char* orMissing(const std::optional<std::string>& text) { return text ? text->c_str() : kMissing; }

std::string flagNames(const Reading& reading) {
  const struct {
    bool set;
    const char* name;
  } flags[] = {{reading.zero, "zero"},
               {reading.tared, "tared"},
               {reading.stable, "stable"},
               {reading.underRange, "under_range"},
               {reading.overRange, "over_range"}};
  std::string names;
  for (const auto& flag : flags) {
    if (!flag.set) continue;
    if (!names.empty()) names += ' ';
    names += flag.name;
  }
  return names.empty() ? "none" : names;
}

std::optional<double> number(const std::optional<std::string>& text) {
  // "--UL--" and "--OL--" hold no digits, so they convert to nothing.
  if (!text) return std::nullopt;
  const char* begin = text->c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  return value;
}

nlohmann::ordered_json orNull(const std::optional<std::string>& text) {
  // The scale's own bytes: made safe for JSON by the service's one rule.
  return text ? nlohmann::ordered_json(serve::utf8Safe(*text)) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json orNull(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string stateColumn(const Reading& reading) {
  char text[32];
  if (reading.state == LinkState::Stale && reading.ageMs >= 0) {
    std::snprintf(text, sizeof text, "stale %.1f s", static_cast<double>(reading.ageMs) / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%s", stateName(reading.state));
  }
  return text;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = static_cast<int>(static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::optional<double> netValue(const Reading& reading) { return number(reading.net); }
std::optional<double> tareValue(const Reading& reading) { return number(reading.tare); }

const char* stateName(LinkState state) {
  switch (state) {
    case LinkState::Connecting: return "connecting";
    case LinkState::Live: return "live";
    case LinkState::Stale: return "stale";
    case LinkState::Disconnected: return "disconnected";
    case LinkState::Closed: return "closed";
  }
  return "closed";
}

std::string monitorLine(const Reading& reading) {
  if (reading.state == LinkState::Disconnected) return "disconnected: the device is gone; reconnecting";
  if (!reading.net) return kWaitingText;
  char fields[128];
  std::snprintf(fields, sizeof fields, "%-*s  net %9s %-2s  tare %9s  point %d  flags: ", kStateColumn,
                stateColumn(reading).c_str(), orMissing(reading.net),
                reading.unit ? reading.unit->c_str() : "", orMissing(reading.tare), reading.decimals);
  return fields + flagNames(reading);
}

std::string fitToWidth(const std::string& line, std::size_t columns) {
  if (columns == 0 || line.size() < columns) return line;
  return line.substr(0, columns - 1);
}

nlohmann::ordered_json readingJson(const Reading& reading) {
  return {{"net", orNull(netValue(reading))},
          {"tare", orNull(tareValue(reading))},
          {"net_text", orNull(reading.net)},
          {"tare_text", orNull(reading.tare)},
          {"unit", orNull(reading.unit)},
          {"decimals", reading.decimals},
          {"zero", reading.zero},
          {"tared", reading.tared},
          {"stable", reading.stable},
          {"under_range", reading.underRange},
          {"over_range", reading.overRange},
          {"state", stateName(reading.state)},
          {"sequence", reading.sequence},
          {"age_ms", reading.ageMs},
          {"time", isoTime(reading.takenAt)}};
}

std::string isoTime(std::chrono::system_clock::time_point time) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  constexpr long long kDayMs = 86400000;
  const long long days = (ms >= 0 ? ms : ms - kDayMs + 1) / kDayMs;
  const long long inDay = ms - days * kDayMs;
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year, month, day,
                inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60, inDay % 1000);
  return text;
}

}  // namespace pondrix::cli
