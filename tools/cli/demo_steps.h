// The demo's story as a state machine fed with readings: wait for a load to
// settle, tare it, wait for the load to be taken off, clear the tare, and
// see the scale back at zero. It decides; the runner sends and prints.
#pragma once

#include "client/reading.h"

namespace pondrix::cli {

using client::Reading;

class DemoSteps {
 public:
  enum class Action { None, Tare, ClearTare };

  // The action to send now, if any.
  Action feed(const Reading& reading);

  bool sawWeight() const { return sawWeight_; }
  bool sawStable() const { return sawStable_; }
  bool sawTare() const { return sawTare_; }
  bool sawNegative() const { return sawNegative_; }
  bool backToZero() const { return backToZero_; }
  bool done() const { return phase_ == Phase::Done; }

 private:
  enum class Phase { Loading, Taring, Unloading, Clearing, Done };

  Phase phase_ = Phase::Loading;
  bool sawWeight_ = false;
  bool sawStable_ = false;
  bool sawTare_ = false;
  bool sawNegative_ = false;
  bool backToZero_ = false;
};

}  // namespace pondrix::cli
