// What `pondrix detect` says of each port: one line of text or one JSON
// object. Pure functions of a finding.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/wire/baud_search.h"

namespace pondrix::cli {

// "/dev/ttyUSB0: a scale at 9600 baud, 8N1, reading 12.50 kg, stable (0.31 s)."
std::string findingLine(const PortFinding& finding);
nlohmann::ordered_json findingJson(const PortFinding& finding);

}  // namespace pondrix::cli
