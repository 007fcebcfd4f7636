#include "decode/measurement_store.h"

namespace pondrix {

void MeasurementStore::setTare(std::string text) {
  std::lock_guard<std::mutex> lock(lock_);
  measurement_.tare = std::move(text);
}

void MeasurementStore::setNet(std::string text) {
  std::lock_guard<std::mutex> lock(lock_);
  measurement_.net = std::move(text);
}

void MeasurementStore::setUnit(std::string text) {
  std::lock_guard<std::mutex> lock(lock_);
  measurement_.unit = std::move(text);
}

void MeasurementStore::setStatus(std::string text) {
  std::lock_guard<std::mutex> lock(lock_);
  measurement_.status = std::move(text);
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
