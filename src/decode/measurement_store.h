#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "protocol/settings_record.h"

namespace pondrix {

// The fields of the last weight line; each is absent until a line sets it.
struct Measurement {
  std::optional<std::string> tare;
  std::optional<std::string> net;
  std::optional<std::string> unit;
  std::optional<std::string> status;
};

// What the decoder last stored, behind the store lock. Every access copies
// under the lock, so readers see each field whole, before or after an update.
class MeasurementStore {
 public:
  void setTare(std::string text);
  void setNet(std::string text);
  void setUnit(std::string text);
  void setStatus(std::string text);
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
