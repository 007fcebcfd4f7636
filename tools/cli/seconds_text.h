// Lengths of time in the tool's sentences ("within 2 s", "within 0.25 s").
#pragma once

#include <chrono>
#include <string>

namespace pondrix::cli {

// length in seconds as "%g" writes it in the "C" locale: "2", "0.25",
// "1234.57"; never a decimal comma.
std::string seconds(std::chrono::milliseconds length);

}  // namespace pondrix::cli
