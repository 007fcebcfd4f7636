#include "protocol/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace pondrix::text {
namespace {

// Every double's exact decimal expansion ends within 1074 places, so more
// decimals than this only add zeros, which the buffer need not hold.
constexpr int kMostDecimals = 1100;
// Integer digits of the largest double, a sign and the point.
constexpr std::size_t kIntegerRoom = 312;

bool isCBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digits of value with up to kMostDecimals decimals, and how many zeros
// the decimals asked for add beyond them.
struct FixedDigits {
  char text[kIntegerRoom + kMostDecimals];
  std::size_t length = 0;
  std::size_t zeros = 0;
};

void writeFixed(double value, int decimals, FixedDigits& out) {
  const int shown = decimals < 0 ? 6 : decimals;
  const int kept = std::min(shown, kMostDecimals);
  const std::to_chars_result written =
      std::to_chars(out.text, out.text + kIntegerRoom + kept, value, std::chars_format::fixed, kept);
  out.length = static_cast<std::size_t>(written.ptr - out.text);
  out.zeros = shown > kept && std::isfinite(value) ? static_cast<std::size_t>(shown - kept) : 0;
}

}  // namespace

std::string fixedText(double value, int decimals) {
  FixedDigits digits;
  writeFixed(value, decimals, digits);
  std::string text(digits.text, digits.length);
  text.append(digits.zeros, '0');
  return text;
}

std::size_t fixedTextInto(double value, int decimals, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  FixedDigits digits;
  writeFixed(value, decimals, digits);
  const std::size_t copied = std::min(digits.length, capacity - 1);
  std::memcpy(out, digits.text, copied);
  const std::size_t zeros = std::min(digits.zeros, capacity - 1 - copied);
  std::memset(out + copied, '0', zeros);
  out[copied + zeros] = '\0';
  return copied + zeros;
}

std::string commandValueText(double value, int decimals) {
  std::string text = fixedText(value, decimals);
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
    text.erase(0, 1);
  return text;
}

// from_chars takes neither blanks nor a '+', which strtod allows.
std::optional<double> leadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isCBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) return std::nullopt;
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (read.ec == std::errc::invalid_argument) return std::nullopt;
  if (read.ec == std::errc::result_out_of_range) return std::nullopt;
  return negative ? -value : value;
}

std::optional<double> wholeNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
    return std::nullopt;
  std::size_t at = 0;
  if (text[0] == '+' || text[0] == '-') at = 1;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) return std::nullopt;
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return text[0] == '-' ? -value : value;
}

}  // namespace pondrix::text
