/*
 * Holds one text per setting and merges those texts with the model's live decimals and capacity.
 * Reading starts from the stored texts and overwrites the two live slots with the model's values.
 * Writing parses those two, offers them to the model as a pair, and stores the texts only after
 * the model has accepted them.
 */
#include "sim/scale_settings.h"

#include <string_view>

#include "sim/line_format.h"
#include "sim/plain_number.h"

namespace pondrix::sim {
namespace {

// Distinct placeholders, so a field read from the wrong slot shows.
SettingsFields defaultFields() {
  SettingsFields fields;
  for (std::size_t i = 0; i < settings::kFieldCount; ++i) {
    const std::string number = std::to_string(i + 1);
    const std::size_t width = settings::kLayout[i].width;
    // Width 4 turns slot 12 into "0012", while width 1 keeps only the last digit, "2".
    fields[i] =
        width == 1 ? number.substr(number.size() - 1) : std::string(width - number.size(), '0') + number;
  }
  return fields;
}

std::optional<int> parseDecimals(std::string_view text) {
  // Exactly one character, so "02" and "+2" are refused; "4" gives 4 and "5" gives nullopt.
  if (text.size() != 1 || text[0] < '0' || text[0] > '0' + ScaleModel::kMaxDecimals) return std::nullopt;
  return text[0] - '0';
}

}  // namespace

ScaleSettings::ScaleSettings() : stored_(defaultFields()) {}

SettingsFields ScaleSettings::current(const ScaleModel& model) const {
  SettingsFields fields = stored_;
  const ScaleConfig& config = model.config();
  fields[kDecimalsField] = std::to_string(config.decimals);
  fields[kCapacityField] =
      fieldText(config.capacity, config.decimals, settings::kLayout[kCapacityField].width);
  return fields;
}

std::optional<std::string> ScaleSettings::apply(const SettingsFields& fields, ScaleModel& model) {
  // Starting from the model's values lets a lone new decimals field be checked against the present
  // capacity, and the reverse.
  int decimals = model.config().decimals;
  double capacity = model.config().capacity;
  if (!fields[kDecimalsField].empty()) {
    const std::optional<int> parsed = parseDecimals(fields[kDecimalsField]);
    if (!parsed) return "field 1 (decimals) is not a digit 0 to 4";
    decimals = *parsed;
  }
  if (!fields[kCapacityField].empty()) {
    const std::optional<double> parsed = parseNumber(fields[kCapacityField]);
    if (!parsed) return "field 3 (capacity) is not a number";
    capacity = *parsed;
  }
  // Runs before stored_ is touched, so a refusal here leaves the old texts in place.
  if (!model.setDisplay(decimals, capacity))
    return "the capacity does not fit 7 characters with the decimals";
  for (std::size_t i = 0; i < settings::kFieldCount; ++i) {
    if (!fields[i].empty()) stored_[i] = fields[i];
  }
  return std::nullopt;
}

}  // namespace pondrix::sim
