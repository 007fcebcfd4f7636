#include "cli/number_text.h"

#include <cctype>
#include <climits>

#include "protocol/number_text.h"
#include "protocol/value_text.h"

namespace pondrix::cli {

// The library's reading, not strtod's: the CLI never sets a locale, but a
// '.' must mean the point wherever this code runs.
std::optional<double> parseNumber(const std::string& text) { return text::wholeNumber(text); }

std::optional<int> parsePositiveWhole(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// The same formatting the library sends with, so what the user is told is
// what the scale receives.
std::optional<std::string> valueFieldText(double value, int decimals) {
  std::string field = text::commandValueText(value, decimals);
  if (field.size() > kValueTextMax) return std::nullopt;
  return field;
}

}  // namespace pondrix::cli
