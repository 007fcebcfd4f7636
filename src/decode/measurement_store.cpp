/*
 * Passes decoded fields from the reader thread to the threads that ask for them. Getters return
 * copies, so no reference to guarded data outlives the lock.
 */
#include "decode/measurement_store.h"

namespace pondrix {

void MeasurementStore::setWeightFields(const Measurement& line) {
  std::lock_guard<std::mutex> lock(lock_);
  // A line cut short after tare and net replaces those two and leaves the earlier unit and status
  // standing.
  if (line.tare) measurement_.tare = line.tare;
  if (line.net) measurement_.net = line.net;
  if (line.unit) measurement_.unit = line.unit;
  if (line.status) measurement_.status = line.status;
}

void MeasurementStore::setIdentification(std::string code) {
  std::lock_guard<std::mutex> lock(lock_);
  identification_ = std::move(code);
}

void MeasurementStore::setSettings(const SettingsRecord& record) {
  std::lock_guard<std::mutex> lock(lock_);
  settings_ = record;
}

Measurement MeasurementStore::snapshot() const {
  std::lock_guard<std::mutex> lock(lock_);
  return measurement_;
}

// Copies the status alone, which spares the flag queries the other three texts.
std::optional<std::string> MeasurementStore::status() const {
  std::lock_guard<std::mutex> lock(lock_);
  return measurement_.status;
}

std::optional<std::string> MeasurementStore::identification() const {
  std::lock_guard<std::mutex> lock(lock_);
  return identification_;
}

SettingsRecord MeasurementStore::settings() const {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_;
}

}  // namespace pondrix
