// Whether a weight may be charged for: the sale rules a till applies
// (settled, live, in range, not negative or zero, at least the minimum, in
// the expected unit) and the interlock that asks the platform to return to
// zero between two sales. Pure: the track is advanced by each observed
// reading and judged at a given time; no clock, lock or I/O here.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "session/session_snapshot.h"

namespace pondrix {

// The values are pondrix_sale_reason's.
enum class SaleReason {
  Ready = 0,
  NotLive = 1,
  Moving = 2,
  Settling = 3,
  BelowMinimum = 4,
  OverRange = 5,
  Negative = 6,
  Zero = 7,
  WrongUnit = 8,
  NotReturnedToZero = 9
};

struct SaleRules {
  std::chrono::milliseconds settle{500};  // stable and unchanged for this long
  double minimum = 0.0;                   // > 0: this value; else minimumDivisions
  int minimumDivisions = 20;              // of the reading's own decimals
  double maximum = 0.0;                   // > 0: nothing above it; 0: the scale's range only
  bool allowZero = false;
  bool allowNegative = false;
  std::string unit;  // "" any; else compared without case or trailing spaces
  int zeroBandDivisions = 10;
};

// What the rules need to remember between readings.
struct SaleTrack {
  SessionSnapshot last;              // the last reading observed
  std::optional<SteadyTime> lineAt;  // when the last weight line was observed
  // The run of stable, unchanged lines the current weight belongs to.
  std::optional<SteadyTime> settledSince;
  // Armed by a sale; cleared by a live reading within the zero band.
  bool interlocked = false;
};

struct SaleVerdict {
  SaleReason reason = SaleReason::NotLive;
  // While settling: when the weight will have settled, if it stays.
  std::optional<SteadyTime> settlesAt;
  bool ready() const { return reason == SaleReason::Ready; }
};

// The track after the session reports view at time at (a weight line or a
// state change). The interlock survives every state: only a live reading
// within the zero band clears it.
SaleTrack advance(const SaleRules& rules, SaleTrack track, const SessionSnapshot& view, SteadyTime at);

// The verdict on the last observed reading at time now. staleAfter: a live
// reading with no line for longer is not live.
SaleVerdict judge(const SaleRules& rules, const SaleTrack& track, SteadyTime now,
                  std::chrono::milliseconds staleAfter);

// The track once a sale was taken: the interlock is armed.
SaleTrack afterSale(SaleTrack track);

// One division of the reading's decimals (0.01 for two).
double divisionOf(int decimals);

}  // namespace pondrix
