/*
 * Turns a stream of readings into two one-time actions, moving on by at most one phase per
 * reading. A reading that fails the current phase's test leaves the phase as it is and asks for
 * nothing. Each action is returned once, as its phase ends, so the caller has to send it then.
 */
#include "cli/demo_steps.h"

#include <cmath>

namespace pondrix::cli {
namespace {

// Half of the scale's last digit: anything closer to zero reads as zero.
bool isZero(double value, int decimals) { return std::fabs(value) < 0.5 * std::pow(10.0, -decimals); }

}  // namespace

DemoSteps::Action DemoSteps::feed(const Reading& reading) {
  const std::optional<double> value = client::netValue(reading);
  if (!value) return Action::None;
  // With 1 decimal the limit is 0.05, so 0.04 counts as zero and 0.06 does not.
  const bool zero = isZero(*value, reading.decimals);
  if (!zero && *value > 0) sawWeight_ = true;
  switch (phase_) {
    case Phase::Loading:
      if (zero || *value < 0 || !reading.stable) return Action::None;
      sawStable_ = true;
      phase_ = Phase::Taring;
      return Action::Tare;
    case Phase::Taring:
      // Zero alone is not enough: the reading must also be marked tared.
      if (!reading.tared || !zero) return Action::None;
      sawTare_ = true;
      phase_ = Phase::Unloading;
      return Action::None;
    case Phase::Unloading:
      if (zero || *value > 0 || !reading.stable) return Action::None;
      sawNegative_ = true;
      phase_ = Phase::Clearing;
      return Action::ClearTare;
    case Phase::Clearing:
      if (!zero || !reading.stable) return Action::None;
      backToZero_ = true;
      phase_ = Phase::Done;
      return Action::None;
    case Phase::Done: break;
  }
  return Action::None;
}

}  // namespace pondrix::cli
