/*
 * Turns a Reading into JSON and a time into UTC text. readingJson and monitorJson share the fields
 * template and differ in the JSON type and in how texts look before the first weight; monitorJson
 * then adds the time. The kFlags table also drives setFlags, so flag names and order agree in
 * both. isoTime splits a time into days and a rest, and civilFromDays turns the days into a date.
 */
#include "client/reading_json.h"

#include <cstdio>
#include <optional>

#include "client/json_text.h"
#include "client/sale_status.h"

namespace pondrix::client {
namespace {

// What a text field holds before the first weight line.
enum class NoWeight { EmptyText, Null };

template <class Json>
Json orNull(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <class Json>
Json text(const Reading& reading, const std::string& bytes, NoWeight none) {
  // With EmptyText the reading's own text is passed on, so "" comes from the Reading and is not
  // made here.
  if (!reading.hasWeight && none == NoWeight::Null) return Json(nullptr);
  return Json(utf8Safe(bytes));
}

struct Flag {
  const char* name;
  bool Reading::*set;
};

// The row order is the order of setFlags and of the flags in ordered JSON.
constexpr Flag kFlags[] = {{"zero", &Reading::zero},
                           {"tared", &Reading::tared},
                           {"stable", &Reading::stable},
                           {"under_range", &Reading::underRange},
                           {"over_range", &Reading::overRange}};

// The one place the names are written; Json keeps (ordered_json) or sorts
// (json) them.
template <class Json>
Json fields(const Reading& reading, NoWeight none) {
  Json json;
  json["net"] = orNull<Json>(netValue(reading));
  json["tare"] = orNull<Json>(tareValue(reading));
  json["net_text"] = text<Json>(reading, reading.netText, none);
  json["tare_text"] = text<Json>(reading, reading.tareText, none);
  json["unit"] = text<Json>(reading, reading.unit, none);
  json["decimals"] = reading.decimals;
  for (const Flag& flag : kFlags) json[flag.name] = reading.*flag.set;
  json["state"] = stateName(reading.state);
  json["sequence"] = reading.sequence;
  json["age_ms"] = reading.ageMs;
  // Without a sale reason the key is left out rather than set to null.
  if (reading.saleReason) json["sale"] = Json(saleJson(*reading.saleReason));
  return json;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long days, int& year, unsigned& month, unsigned& day) {
  // Counting from 1 March of year 0 puts a leap day at the end of its year.
  days += 719468;
  // An era is 400 years, 146097 days; the subtraction makes the division round down for negative
  // days too.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0. For 1970-01-01 dayOfYear is 306, so shifted is 10, the month 1
  // and the day 1; January and February then add one to the year.
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = static_cast<int>(static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

nlohmann::json readingJson(const Reading& reading) {
  return fields<nlohmann::json>(reading, NoWeight::EmptyText);
}

nlohmann::ordered_json monitorJson(const Reading& reading) {
  nlohmann::ordered_json json = fields<nlohmann::ordered_json>(reading, NoWeight::Null);
  // Added after the shared fields, so it comes last in the ordered output.
  json["time"] = isoTime(reading.takenAt);
  return json;
}

std::vector<const char*> setFlags(const Reading& reading) {
  std::vector<const char*> names;
  for (const Flag& flag : kFlags) {
    if (reading.*flag.set) names.push_back(flag.name);
  }
  return names;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  constexpr long long kDayMs = 86400000;
  // Rounds down before 1970 as well: -1 ms gives day -1 and 86399999 ms within it, so
  // 1969-12-31T23:59:59.999Z.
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

}  // namespace pondrix::client
