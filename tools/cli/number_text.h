// Numbers typed by the user, checked whole before anything reaches the scale.
#pragma once

#include <optional>
#include <string>

namespace pondrix::cli {

// A finite decimal number taking up the whole text ("1.5", "-2", "3e2").
std::optional<double> parseNumber(const std::string& text);

// A whole number of 1 or more that fits an int, digits only.
std::optional<int> parsePositiveWhole(const std::string& text);

// The value as the library will send it, or none when it would be cut to
// the scale's kValueTextMax characters and reach it silently shortened.
std::optional<std::string> valueFieldText(double value, int decimals);

}  // namespace pondrix::cli
