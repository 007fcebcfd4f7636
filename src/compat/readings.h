#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "protocol/weight_line.h"

namespace pondrix {

class DailyLog;
class MeasurementStore;
class TextPool;

// The answers of the reading functions, from a snapshot of the store.
class Readings {
 public:
  static constexpr int kInitialPointNumber = 3;

  Readings(const MeasurementStore& store, TextPool& texts, DailyLog& log);

  // Net weight text, "--UL--"/"--OL--", or nullptr; sets the point number.
  const char* stringWeight();
  const char* tareValue() const;
  const char* weightUnit() const;
  // The decimals of the last net text GetStringWeight saw, for the whole
  // process: whichever thread calls GetStringWeight sets it.
  int pointNumber() const { return pointNumber_; }

  bool isZero() const { return statusIs(weight_line::kZeroFlag, 'Z'); }
  bool isTare() const;
  bool isStable() const { return statusIs(weight_line::kStateFlag, 'S'); }
  bool isUnderRange() const { return statusIs(weight_line::kStateFlag, 'U'); }
  bool isOverRange() const { return statusIs(weight_line::kStateFlag, 'O'); }

 private:
  const char* formatNet(const std::string& net);
  // The status character at position, NUL past its end; absent status gives nullopt.
  std::optional<char> statusAt(std::size_t position) const;
  bool statusIs(std::size_t position, char expected) const;

  const MeasurementStore& store_;
  TextPool& texts_;
  DailyLog& log_;
  std::atomic<int> pointNumber_{kInitialPointNumber};
};

}  // namespace pondrix
