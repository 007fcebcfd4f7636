// A reading as the monitor shows it in a terminal: one text line. Its JSON
// object is the client layer's (client/reading_json.h).
#pragma once

#include <cstddef>
#include <string>

#include "client/reading.h"

namespace pondrix::cli {

using client::Reading;
using client::ScaleState;

// What a silent device shows once it has been silent a while.
constexpr const char* kWaitingText = "waiting for the scale (no line yet)";

// The state in a fixed-width column, then fixed-width fields, so a line
// refreshed in place does not jitter; set flags last, by their JSON names.
// A stale reading says how old it is; a disconnected one shows no weight.
std::string monitorLine(const Reading& reading);

// The line cut to a terminal of `columns` columns, one short of the edge so
// the terminal never wraps it; columns 0 (unknown) leaves it whole.
std::string fitToWidth(const std::string& line, std::size_t columns);

}  // namespace pondrix::cli
