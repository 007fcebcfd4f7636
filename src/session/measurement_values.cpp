/*
 * Turns a measurement's text fields into flags, numbers and display text. The status is decoded
 * first, because its range flags decide whether net is parsed or replaced by a marker. Net comes
 * before tare, because it sets the decimals both are printed with. A field that is absent or of
 * the wrong width is skipped.
 */
#include "session/measurement_values.h"

#include <cstring>
#include <string>

#include "protocol/value_text.h"
#include "protocol/weight_line.h"
#include "session/fixed_text.h"

namespace pondrix {
namespace {

char statusAt(const std::string& status, std::size_t position) {
  return position < status.size() ? status[position] : '\0';
}

bool hasWidth(const std::optional<std::string>& text, const weight_line::Field& field) {
  return text && text->size() == field.width;
}

void setFlags(const std::string& status, ReadingValues& values) {
  const char range = statusAt(status, weight_line::kStateFlag);
  values.zero = statusAt(status, weight_line::kZeroFlag) == 'Z';
  // The empty check is needed because statusAt gives NUL past the end, which differs from 'G' and
  // would read as tared.
  values.tared = !status.empty() && statusAt(status, weight_line::kTareFlag) != 'G';
  values.stableFlag = range == 'S';
  values.underRange = range == 'U';
  values.overRange = range == 'O';
}

}  // namespace

ReadingValues readingValuesOf(const Measurement& measurement) {
  ReadingValues values;
  const std::string status = measurement.status.value_or(std::string());
  // Tells an absent status from an empty one, which look the same once value_or has run.
  values.hasStatus = measurement.status.has_value();
  copyText(values.status, status);
  setFlags(status, values);
  if (hasWidth(measurement.net, weight_line::kNet)) {
    // Taken even when net is out of range, since the tare text still needs them.
    values.decimals = countDecimals(*measurement.net);
    if (values.underRange || values.overRange) {
      copyText(values.netText, values.underRange ? "--UL--" : "--OL--");
    } else {
      values.net = parseValue(*measurement.net);
      formatValueTextInto(values.net, values.decimals, values.netText, sizeof values.netText);
    }
  }
  if (hasWidth(measurement.tare, weight_line::kTare)) {
    values.tare = parseValue(*measurement.tare);
    formatValueTextInto(values.tare, values.decimals, values.tareText, sizeof values.tareText);
  }
  if (hasWidth(measurement.unit, weight_line::kUnit)) copyText(values.unit, *measurement.unit);
  return values;
}

}  // namespace pondrix
