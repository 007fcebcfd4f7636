/*
 * Turns readings, settings and codes into the exact lines the scale sends. weightFields makes the
 * texts of a weight line first and weightLine only joins them, so the same fields can also be
 * recorded. Host parsers go by position, so values are fitted to fixed widths: numbers through
 * fieldText, which replaces one that is too wide, and other texts through rightAligned, which cuts
 * them.
 */
#include "sim/line_format.h"

#include <cmath>

#include "protocol/number_text.h"

namespace pondrix::sim {
namespace {

// The result is exactly width characters: a longer text keeps its beginning and loses its end.
std::string rightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

// "%*.*f" without the locale: the scale writes '.' whatever the host's.
std::string formatted(double value, int decimals, std::size_t width) {
  const std::string text = text::fixedText(value, decimals);
  // A text that is too wide is returned whole rather than cut, since fieldText tells from its
  // length that the value does not fit.
  return text.size() >= width ? text : rightAligned(text, width);
}

// Width 7 with 2 decimals leaves 4 digits, so 10000 - 0.01 = 9999.99; the minus sign takes one,
// giving 999.99. width must exceed the sign and the fraction together, as the subtraction is
// unsigned.
double widestShown(bool negative, int decimals, std::size_t width) {
  const std::size_t fraction = decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0;
  const std::size_t digits = width - (negative ? 1 : 0) - fraction;
  return std::pow(10.0, static_cast<double>(digits)) - std::pow(10.0, -decimals);
}

}  // namespace

std::string fieldText(double value, int decimals, std::size_t width) {
  std::string text = formatted(value, decimals, width);
  // The text is measured, not the value, because rounding can add a digit: 9999.996 with 2
  // decimals becomes "10000.00", 8 characters, and a field of 7 then shows 9999.99.
  if (text.size() <= width) return text;
  const double widest = widestShown(value < 0, decimals, width);
  return formatted(value < 0 ? -widest : widest, decimals, width);
}

std::string statusText(const Reading& reading) {
  std::string text(weight::kStatusWidth, ' ');
  if (reading.atZero) text[status::kZeroPos] = status::kAtZero;
  text[status::kTarePos] = reading.tareActive ? status::kNet : status::kGross;
  char range = reading.stable ? status::kStable : status::kMotion;
  // The later test wins: over range hides under range, and either hides stable or motion.
  if (reading.underRange) range = status::kUnder;
  if (reading.overRange) range = status::kOver;
  text[status::kRangePos] = range;
  return text;
}

WeightFields weightFields(const Reading& reading, const ScaleConfig& config) {
  WeightFields fields;
  fields.tare = fieldText(reading.tare, config.decimals, weight::kTareWidth);
  fields.net = fieldText(reading.net, config.decimals, weight::kNetWidth);
  fields.unit = config.unit;
  // Pads a short unit with blanks and cuts a long one, so the status after it keeps its column.
  fields.unit.resize(weight::kUnitWidth, ' ');
  fields.status = statusText(reading);
  return fields;
}

std::string weightLine(const WeightFields& fields) {
  std::string line(weight::kHead);
  line += fields.tare;
  line += ' ';
  line += fields.net;
  line += fields.unit;
  line += ' ';
  line += fields.status;
  line += weight::kPadding;
  line += kLineEnd;
  return line;
}

std::string settingsLine(const SettingsFields& fields) {
  // The line starts as separators only, and each field overwrites its slot with a text of the same
  // width, so nothing shifts and the gaps keep their separators.
  std::string line(settings::kBodyLength, settings::kSeparator);
  line[0] = settings::kHead;
  line.replace(1, settings::kLabel.size(), settings::kLabel);
  for (std::size_t i = 0; i < settings::kFieldCount; ++i) {
    const FieldSlot& slot = settings::kLayout[i];
    line.replace(slot.position, slot.width, rightAligned(fields[i], slot.width));
  }
  line += kLineEnd;
  return line;
}

std::string identificationLine(std::string_view code) {
  std::string line(ident::kHead);
  line += rightAligned(code, ident::kCodeWidth);
  line += kLineEnd;
  return line;
}

std::string otherFormatLine(const Reading& reading, const ScaleConfig& config) {
  constexpr std::size_t kValueWidth = 8;
  std::string value = fieldText(reading.net, config.decimals, kValueWidth);
  // The sign is read from the text before the loop below wipes it out. A net of -1.25 with 2
  // decimals is "   -1.25", which becomes "00001.25" behind a separate '-'.
  const bool negative = value.find('-') != std::string::npos;
  for (char& c : value) {
    if (c == ' ' || c == '-') c = '0';
  }
  std::string line = reading.stable ? "ST," : "US,";
  line += reading.tareActive ? "NT," : "GS,";
  line += negative ? '-' : '+';
  line += value;
  line += config.unit;
  line += kLineEnd;
  return line;
}

}  // namespace pondrix::sim
