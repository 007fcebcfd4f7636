// A reading as JSON, for every front end: monitor --json, the HTTP
// answers, the event streams and the MQTT payloads write these names and
// no others.
//
// {"net", "tare", "net_text", "tare_text", "unit", "decimals", "zero",
//  "tared", "stable", "under_range", "over_range", "state", "sequence",
//  "age_ms"}, and "sale" (sale_status.h) when the reading says; net and tare are null before the first weight
//  line, net also
// while out of range (net_text then says which way). The scale's texts are
// made safe as json_text.h says.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/reading.h"

namespace pondrix::client {

// The service's form: the texts are "" before the first weight line, as
// the session gives them.
nlohmann::json readingJson(const Reading& reading);

// monitor --json: the names in the order above, the texts null before the
// first weight line, and "time", when the reading was taken (UTC, ISO 8601).
nlohmann::ordered_json monitorJson(const Reading& reading);

// The names of the flags that are set, in the JSON's order and under its
// names ("zero", "tared", "stable", "under_range", "over_range").
std::vector<const char*> setFlags(const Reading& reading);

// "2024-05-01T12:00:00.123Z"
std::string isoTime(std::chrono::system_clock::time_point time);

}  // namespace pondrix::client
