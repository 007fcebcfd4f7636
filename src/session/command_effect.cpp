/*
 * Turns a command into a test on later readings: a factory stores the expected value and its
 * decimals, and shownBy checks a reading's flags and weights against them.
 */
#include "session/command_effect.h"

#include <cmath>

namespace pondrix {

CommandEffect CommandEffect::zeroed() { return {Kind::Zeroed, 0.0, 0}; }

CommandEffect CommandEffect::tareKey(const ReadingValues& before) {
  CommandEffect effect{Kind::TareKey, before.tare, before.decimals};
  effect.taredBefore_ = before.tared;
  return effect;
}

CommandEffect CommandEffect::tareOf(double value, int decimals) { return {Kind::TareOf, value, decimals}; }

CommandEffect CommandEffect::weighs(double value, int decimals) { return {Kind::Weighs, value, decimals}; }

CommandEffect CommandEffect::unseen() { return {Kind::Unseen, 0.0, 0}; }

CommandEffect CommandEffect::unjudgeable() { return {Kind::Unjudgeable, 0.0, 0}; }

bool CommandEffect::shownBy(const ReadingValues& now) const {
  // The tests below rest on flags, so a reading without status confirms nothing.
  if (!now.hasStatus) return false;
  switch (kind_) {
    case Kind::Zeroed: return now.zero;
    // With 2.00 tared before, a cleared tare or 2.50 confirms; 2.00 again does not.
    case Kind::TareKey: return taredBefore_ ? !now.tared || !closeTo(now.tare) : now.tared;
    case Kind::TareOf: return value_ == 0.0 ? !now.tared : now.tared && closeTo(now.tare);
    // Adding the tare back lets net 8.00 with tare 2.00 confirm 10.00.
    case Kind::Weighs: return !now.underRange && !now.overRange && closeTo(now.net + now.tare);
    case Kind::Unseen:
    case Kind::Unjudgeable: return false;
  }
  return false;
}

// Within half a division of the scale's last digit, which is how far apart
// two readings of one value can print.
bool CommandEffect::closeTo(double measured) const {
  // Two decimals give a limit of 0.005, so 12.51 does not match 12.50.
  return std::fabs(measured - value_) < 0.5 * std::pow(10.0, -decimals_);
}

}  // namespace pondrix
