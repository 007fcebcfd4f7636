#pragma once

#include <atomic>

#include "protocol/reading_values.h"

namespace pondrix {

class DailyLog;
class LatestReplies;
class TextPool;

// The answers of the reading functions, from a copy of the latest weight.
class Readings {
 public:
  static constexpr int kInitialPointNumber = ReadingValues::kDefaultDecimals;

  Readings(const LatestReplies& replies, TextPool& texts, DailyLog& log);

  // Net weight text, "--UL--"/"--OL--", or nullptr; sets the point number.
  const char* stringWeight();
  const char* tareValue() const;
  const char* weightUnit() const;
  // The decimals of the last net text GetStringWeight saw, for the whole
  // process: whichever thread calls GetStringWeight sets it.
  int pointNumber() const { return pointNumber_; }

  bool isZero() const;
  bool isTare() const;
  bool isStable() const;
  bool isUnderRange() const;
  bool isOverRange() const;

 private:
  const LatestReplies& replies_;
  TextPool& texts_;
  DailyLog& log_;
  std::atomic<int> pointNumber_{kInitialPointNumber};
};

}  // namespace pondrix
