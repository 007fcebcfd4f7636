#pragma once

#include <cstddef>
#include <string>

namespace pondrix::sim {

struct ScaleConfig {
  std::string unit = "kg";
  int decimals = 2;
  double capacity = 30.0;
  double tare = 0.0;
};

// What the display shows: values rounded to one division, and the flags.
struct Reading {
  double gross = 0.0;
  double tare = 0.0;
  double net = 0.0;
  bool atZero = false;
  bool tareActive = false;
  bool stable = false;
  bool underRange = false;
  bool overRange = false;
};

// A scale: the load on the platform (raw, as a true mass), the calibration
// that turns it into a gross weight, the operator's zero and the tare.
class ScaleModel {
 public:
  static constexpr int kMaxDecimals = 4;
  // Push-button zero works only this close to zero; further below is under range.
  static constexpr double kZeroRangeFraction = 0.02;
  // The display blanks beyond capacity plus this many divisions.
  static constexpr double kOverRangeDivisions = 9.0;
  // A load is stable once it has stayed within half a division this long.
  static constexpr double kSettleSeconds = 0.5;

  // Throws std::invalid_argument when the configuration cannot be shown.
  explicit ScaleModel(ScaleConfig config);

  void setLoad(double load, double seconds);
  // extraDecimals: a high-resolution reading, that many more decimals.
  Reading reading(int extraDecimals = 0) const;
  const ScaleConfig& config() const { return config_; }
  double division() const;

  bool zero(bool needStable = true);  // only near zero, and only when stable unless told not to
  void forceZero();                   // whatever the load
  bool tare();                        // the current gross, when it is in range and not negative
  bool presetTare(double value);
  bool clearTare();              // false when there was no tare
  bool calibrate(double value);  // the current load is to read value
  void setZeroPoint();           // the current load becomes the calibrated zero
  // Both at once, so that an inconsistent pair is rejected whole.
  bool setDisplay(int decimals, double capacity);

 private:
  double grossUnrounded() const;
  double aboveZeroPoint() const { return load_ - zeroPoint_ - operatorZero_; }
  double divisionsPerUnit(int extraDecimals = 0) const;
  double rounded(double value, int extraDecimals = 0) const;

  ScaleConfig config_;
  double load_ = 0.0;
  double span_ = 1.0;
  double zeroPoint_ = 0.0;
  double operatorZero_ = 0.0;
  double settleReference_ = 0.0;
  double settledSince_ = 0.0;
  double lastSeconds_ = 0.0;
};

// Whether value fits a right-aligned field of width with decimals.
bool fitsField(double value, int decimals, std::size_t width);
// Throws std::invalid_argument unless decimals, capacity and unit can be sent.
void checkDisplay(const ScaleConfig& config);

}  // namespace pondrix::sim
