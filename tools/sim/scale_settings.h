#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sim/scale_model.h"
#include "sim/wire_format.h"

namespace pondrix::sim {

// The seventeen settings as the scale reports and accepts them. Field 1
// holds the decimals and field 3 the capacity; the other fifteen mean
// nothing to the sim, which keeps what it was sent and reports it back.
class ScaleSettings {
 public:
  static constexpr std::size_t kDecimalsField = 0;
  static constexpr std::size_t kCapacityField = 2;

  ScaleSettings();

  SettingsFields current(const ScaleModel& model) const;
  // An empty field keeps its setting. Returns the reason when the fields are
  // rejected (nothing is then changed), nullopt when they were applied.
  std::optional<std::string> apply(const SettingsFields& fields, ScaleModel& model);

 private:
  SettingsFields stored_;
};

}  // namespace pondrix::sim
