#pragma once

#include "protocol/reading_values.h"

namespace pondrix {

// What a command should change in the readings that follow it, judged
// against the reading it was sent on. A reading that merely carries the
// flag a command asks for does not confirm it when the flag was there
// before: a preset tare must show its own value, a tare key must set a tare
// where there was none, or clear or replace the one in effect.
class CommandEffect {
 public:
  // Zero, force zero and the zero point: the scale reads zero.
  static CommandEffect zeroed();
  static CommandEffect tareKey(const ReadingValues& before);
  // A preset tare of value, sent with decimals: the tare reads it (0: none).
  static CommandEffect tareOf(double value, int decimals);
  // A calibration with value on the platform: net and tare add up to it.
  static CommandEffect weighs(double value, int decimals);
  // A change no weight line shows (the settings).
  static CommandEffect unseen();
  // A change this protocol's weight lines cannot show: sent, never judged.
  static CommandEffect unjudgeable();

  bool showable() const { return kind_ != Kind::Unseen && kind_ != Kind::Unjudgeable; }
  bool judgeable() const { return kind_ != Kind::Unjudgeable; }
  // What a reading must carry for this effect to show in it.
  bool needsTareState() const { return kind_ == Kind::TareKey || kind_ == Kind::TareOf; }
  bool needsTareValue() const {
    return (kind_ == Kind::TareOf && value_ != 0.0) || (kind_ == Kind::TareKey && taredBefore_) ||
           kind_ == Kind::Weighs;
  }
  bool shownBy(const ReadingValues& now) const;

 private:
  enum class Kind { Zeroed, TareKey, TareOf, Weighs, Unseen, Unjudgeable };
  CommandEffect(Kind kind, double value, int decimals) : kind_(kind), value_(value), decimals_(decimals) {}
  bool closeTo(double measured) const;

  Kind kind_;
  double value_;  // the tare before (TareKey) or the value sent
  int decimals_;
  bool taredBefore_ = false;
};

}  // namespace pondrix
