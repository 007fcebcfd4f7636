#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "protocol/settings_record.h"
#include "protocol/weight_fields.h"

namespace pondrix {

// What the decoder last stored, behind the store lock. Every access copies
// under the lock, and a line's fields go in by one update, so a reader sees
// all of a line or none of it: never one line's net with another's status.
class MeasurementStore {
 public:
  // Stores the fields `line` holds, together; an absent one keeps its value.
  void setWeightFields(const Measurement& line);
  // code: the 7 raw bytes as received (they may hold NULs).
  void setIdentification(std::string code);
  void setSettings(const SettingsRecord& record);

  Measurement snapshot() const;
  std::optional<std::string> status() const;
  std::optional<std::string> identification() const;
  SettingsRecord settings() const;

 private:
  mutable std::mutex lock_;
  Measurement measurement_;
  std::optional<std::string> identification_;
  SettingsRecord settings_;
};

}  // namespace pondrix
