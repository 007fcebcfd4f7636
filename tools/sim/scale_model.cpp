#include "sim/scale_model.h"

#include <cmath>
#include <stdexcept>

#include "protocol/number_text.h"
#include "sim/wire_format.h"

namespace pondrix::sim {

bool fitsField(double value, int decimals, std::size_t width) {
  return text::fixedText(value, decimals).size() <= width;
}

namespace {

// Why config cannot be shown, or nullptr when it can. The tare field is one
// character narrower than the net field, which also needs room for a sign:
// both hold the capacity exactly when it fits in 7.
const char* displayProblem(const ScaleConfig& config) {
  if (config.decimals < 0 || config.decimals > ScaleModel::kMaxDecimals) return "decimals must be 0 to 4";
  if (!(config.capacity > 0) || !fitsField(config.capacity, config.decimals, weight::kTareWidth)) {
    return "capacity must be positive and fit 7 characters with the decimals";
  }
  if (config.unit.empty() || config.unit.size() > weight::kUnitWidth) return "unit must be 1 or 2 characters";
  if (!(config.tare >= 0) || config.tare > config.capacity) return "tare must be between 0 and the capacity";
  return nullptr;
}

}  // namespace

void checkDisplay(const ScaleConfig& config) {
  if (const char* problem = displayProblem(config)) throw std::invalid_argument(problem);
}

ScaleModel::ScaleModel(ScaleConfig config) : config_(std::move(config)) {
  checkDisplay(config_);
  config_.tare = rounded(config_.tare);
}

double ScaleModel::division() const { return 1.0 / divisionsPerUnit(); }

double ScaleModel::divisionsPerUnit(int extraDecimals) const {
  return std::pow(10.0, config_.decimals + extraDecimals);
}

// Dividing the whole count by an exact power of ten gives the double nearest
// the decimal value. Adding 0.0 turns -0.0 into 0.0: nothing shows "-0.00".
double ScaleModel::rounded(double value, int extraDecimals) const {
  const double perUnit = divisionsPerUnit(extraDecimals);
  return std::round(value * perUnit) / perUnit + 0.0;
}

void ScaleModel::setLoad(double load, double seconds) {
  load_ = load;
  if (std::fabs(span_ * (load - settleReference_)) > division() / 2) {
    settleReference_ = load;
    settledSince_ = seconds;
  }
  lastSeconds_ = seconds;
}

double ScaleModel::grossUnrounded() const { return span_ * aboveZeroPoint(); }

Reading ScaleModel::reading(int extraDecimals) const {
  Reading now;
  const double gross = grossUnrounded();
  now.gross = rounded(gross, extraDecimals);
  now.tare = config_.tare;
  now.net = rounded(now.gross - now.tare, extraDecimals);
  // Centre of zero: within a quarter division, tighter than the rounding.
  now.atZero = std::fabs(gross) <= division() / 4;
  now.tareActive = now.tare != 0.0;
  now.stable = lastSeconds_ - settledSince_ >= kSettleSeconds;
  now.underRange = gross < -kZeroRangeFraction * config_.capacity;
  now.overRange = gross > config_.capacity + kOverRangeDivisions * division();
  return now;
}

bool ScaleModel::zero(bool needStable) {
  const Reading now = reading();
  if ((needStable && !now.stable) || std::fabs(grossUnrounded()) > kZeroRangeFraction * config_.capacity)
    return false;
  forceZero();
  return true;
}

void ScaleModel::forceZero() { operatorZero_ = load_ - zeroPoint_; }

bool ScaleModel::tare() {
  const Reading now = reading();
  if (now.underRange || now.overRange || now.gross < 0) return false;
  config_.tare = now.gross;
  return true;
}

bool ScaleModel::presetTare(double value) {
  if (!(value >= 0) || value > config_.capacity) return false;
  config_.tare = rounded(value);
  return true;
}

bool ScaleModel::clearTare() {
  if (config_.tare == 0.0) return false;
  config_.tare = 0.0;
  return true;
}

// The span is the ratio of the value the load should read to the load above
// the zero point; the operator's zero is kept, in raw units.
bool ScaleModel::calibrate(double value) {
  const double above = aboveZeroPoint();
  if (!(value > 0) || value > config_.capacity || !(above > 0)) return false;
  span_ = value / above;
  return true;
}

void ScaleModel::setZeroPoint() {
  zeroPoint_ = load_;
  operatorZero_ = 0.0;
}

bool ScaleModel::setDisplay(int decimals, double capacity) {
  ScaleConfig next = config_;
  next.decimals = decimals;
  next.capacity = capacity;
  next.tare = std::fmin(next.tare, capacity);
  if (displayProblem(next)) return false;
  config_ = next;
  config_.tare = rounded(config_.tare);
  return true;
}

}  // namespace pondrix::sim
