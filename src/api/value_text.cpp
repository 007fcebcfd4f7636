/*
 * Converts between the scale's number texts and doubles, so that a value can be shown with as many
 * decimals as the text had.
 */
#include "api/value_text.h"

#include <cstdio>
#include <cstdlib>

namespace pondrix {

std::string formatValueText(double value, int decimals) {
  char text[kValueTextMax + 1] = {};
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Counts what follows the first point, skipping further points: "12.340" gives 3, "1200" gives 0.
int countDecimals(std::string_view netText) {
  const std::size_t point = netText.find('.');
  if (point == std::string_view::npos) return 0;
  int decimals = 0;
  for (std::size_t i = point + 1; i < netText.size(); ++i) {
    if (netText[i] != '.') ++decimals;
  }
  return decimals;
}

// Some runtimes give -0.0 for a lone sign ("-  12.34"); no conversion is 0.
double parseValue(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? 0.0 : value;
}

}  // namespace pondrix
