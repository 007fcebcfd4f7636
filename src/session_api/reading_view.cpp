/*
 * Builds a complete reading from a session snapshot in a local struct, then copies as much of it
 * as the caller's struct holds.
 */
#include "session_api/reading_view.h"

#include <cstring>
#include <string>

#include "protocol/value_text.h"
#include "protocol/weight_line.h"

namespace pondrix {
namespace {

// Both arrays must have the same length N, so a text size changed on one side alone stops the
// build.
template <std::size_t N>
void copyText(char (&target)[N], const char (&source)[N]) {
  std::memcpy(target, source, N);
}

}  // namespace

void fillReading(const SessionSnapshot& snapshot, pondrix_reading& reading) {
  const ReadingValues& values = snapshot.values;
  pondrix_reading view{};
  // Carried over because the copy at the end overwrites the caller's size field too.
  view.size = reading.size;
  view.state = static_cast<int>(snapshot.state);
  view.has_weight = snapshot.hasWeight;
  view.net = values.net;
  view.tare = values.tare;
  copyText(view.net_text, values.netText);
  copyText(view.tare_text, values.tareText);
  copyText(view.unit, values.unit);
  copyText(view.status, values.status);
  view.decimals = values.decimals;
  view.zero = values.zero;
  view.tared = values.tared;
  view.stable = snapshot.liveStable();
  view.under_range = values.underRange;
  view.over_range = values.overRange;
  view.sequence = snapshot.sequence;
  // -1 marks a snapshot without an age, since 0 is a real one.
  view.age_ms = snapshot.age ? static_cast<int64_t>(snapshot.age->count()) : -1;
  view.no_weight = static_cast<int>(snapshot.noWeight);
  std::memcpy(&reading, &view, reading.size < sizeof view ? reading.size : sizeof view);
}

}  // namespace pondrix
