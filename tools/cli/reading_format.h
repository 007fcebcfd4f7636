// A reading as the monitor shows it: one text line, or one JSON object.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "reading.h"

namespace pondrix::cli {

// Fixed-width fields first, so a line refreshed in place does not jitter;
// set flags last, by name.
std::string monitorLine(const Reading& reading);

// Texts stay texts (the scale's decimals are kept); "value" is the net as a
// number, null when there is none or the scale is out of range.
nlohmann::ordered_json readingJson(const Reading& reading);

}  // namespace pondrix::cli
