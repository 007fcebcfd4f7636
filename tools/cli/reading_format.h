// A reading as the monitor shows it: one text line, or one JSON object.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/reading.h"

namespace pondrix::cli {

// What a silent device shows once it has been silent a while.
constexpr const char* kWaitingText = "waiting for the scale (no line yet)";

// The state in a fixed-width column, then fixed-width fields, so a line
// refreshed in place does not jitter; set flags last, by their JSON names.
// A stale reading says how old it is; a disconnected one shows no weight.
std::string monitorLine(const Reading& reading);

// The line cut to a terminal of `columns` columns, one short of the edge so
// the terminal never wraps it; columns 0 (unknown) leaves it whole.
std::string fitToWidth(const std::string& line, std::size_t columns);

// The names are the session's and the HTTP service's: net and tare as
// numbers (null when none or out of range), net_text and tare_text as the
// scale sent them, the flags, state, sequence, age_ms, and the time the
// reading was taken (UTC, ISO 8601).
nlohmann::ordered_json readingJson(const Reading& reading);

// "2024-05-01T12:00:00.123Z"
std::string isoTime(std::chrono::system_clock::time_point time);

}  // namespace pondrix::cli
