#include "protocol/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace pondrix::text {
namespace {

// Every double's exact decimal expansion ends within 1074 places, so more
// decimals than this only add zeros, which the buffer need not hold.
constexpr int kMostDecimals = 1100;
// Integer digits of the largest double, a sign and the point.
constexpr std::size_t kIntegerRoom = 312;

bool isCBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string fixedText(double value, int decimals) {
  const int shown = decimals < 0 ? 6 : decimals;
  const int kept = std::min(shown, kMostDecimals);
  std::string text(kIntegerRoom + static_cast<std::size_t>(kept), '\0');
  const std::to_chars_result written =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, kept);
  text.resize(static_cast<std::size_t>(written.ptr - text.data()));
  if (shown > kept && std::isfinite(value)) text.append(static_cast<std::size_t>(shown - kept), '0');
  return text;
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
