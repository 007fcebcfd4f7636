/*
 * Converts between numbers and the short texts that carry them, leaving the locale-independent
 * work to number_text.
 */
#include "protocol/value_text.h"

#include "protocol/number_text.h"

namespace pondrix {

std::string formatValueText(double value, int decimals) {
  char text[kValueTextMax + 1];
  formatValueTextInto(value, decimals, text, sizeof text);
  return text;
}

void formatValueTextInto(double value, int decimals, char* out, std::size_t capacity) {
  // The cap includes the NUL. 12345.6789 with 4 decimals comes out as "12345.678": the tenth
  // character is dropped, not rounded.
  text::fixedTextInto(value, decimals, out, capacity < kValueTextMax + 1 ? capacity : kValueTextMax + 1);
}

int countDecimals(std::string_view netText) {
  const std::size_t point = netText.find('.');
  if (point == std::string_view::npos) return 0;
  int decimals = 0;
  for (std::size_t i = point + 1; i < netText.size(); ++i) {
    // A blank counts too: "1.5 " gives 2.
    if (netText[i] != '.') ++decimals;
  }
  return decimals;
}

// Some runtimes give -0.0 for a lone sign ("-  12.34"); no conversion is 0.
double parseValue(const std::string& text) { return text::leadingNumber(text).value_or(0.0); }

}  // namespace pondrix
