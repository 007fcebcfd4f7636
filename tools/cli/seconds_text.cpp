#include "cli/seconds_text.h"

#include <charconv>

namespace pondrix::cli {
namespace {

// "%g"'s precision: six significant digits.
constexpr int kSignificant = 6;

}  // namespace

// to_chars with a precision is printf's conversion in the "C" locale.
std::string seconds(std::chrono::milliseconds length) {
  char text[32];
  const double value = static_cast<double>(length.count()) / 1000.0;
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, kSignificant);
  return std::string(text, written.ptr);
}

}  // namespace pondrix::cli
