/*
 * Turns one session snapshot into the flat struct handed to the caller. The measurement's texts
 * become numbers, display texts and flags in a zeroed local view, which replaces the caller's
 * struct in a single copy at the end. If a conversion throws, the caller's struct is therefore
 * still as it was.
 */
#include "api/reading_view.h"

#include <cstring>
#include <string>

#include "api/value_text.h"
#include "decode/weight_line.h"

namespace pondrix {
namespace {

constexpr int kDefaultDecimals = 3;

// Cuts the text to N - 1 characters so that the NUL fits: into a char[4], "12345" goes as "123".
template <std::size_t N>
void copyText(char (&target)[N], const std::string& text) {
  const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

char statusAt(const std::string& status, std::size_t position) {
  return position < status.size() ? status[position] : '\0';
}

bool hasWidth(const std::optional<std::string>& text, const weight_line::Field& field) {
  return text && text->size() == field.width;
}

void fillFlags(const std::string& status, SessionState state, pondrix_reading& reading) {
  const char range = statusAt(status, weight_line::kStateFlag);
  reading.zero = statusAt(status, weight_line::kZeroFlag) == 'Z';
  reading.tared = !status.empty() && statusAt(status, weight_line::kTareFlag) != 'G';
  // An 'S' counts only while the session is Live; the two range flags below hold in any state.
  reading.stable = range == 'S' && state == SessionState::Live;
  reading.under_range = range == 'U';
  reading.over_range = range == 'O';
}

void fillValues(const Measurement& measurement, pondrix_reading& reading) {
  const std::string status = measurement.status.value_or(std::string());
  const char range = statusAt(status, weight_line::kStateFlag);
  // A net that is absent or of another width leaves net at 0, its text empty and decimals at
  // kDefaultDecimals.
  if (hasWidth(measurement.net, weight_line::kNet)) {
    // Set even when the weight is out of range, because the tare below is formatted with the net's
    // decimals.
    reading.decimals = countDecimals(*measurement.net);
    if (range == 'U' || range == 'O') {
      copyText(reading.net_text, range == 'U' ? "--UL--" : "--OL--");
    } else {
      reading.net = parseValue(*measurement.net);
      copyText(reading.net_text, formatValueText(reading.net, reading.decimals));
    }
  }
  if (hasWidth(measurement.tare, weight_line::kTare)) {
    reading.tare = parseValue(*measurement.tare);
    copyText(reading.tare_text, formatValueText(reading.tare, reading.decimals));
  }
  if (hasWidth(measurement.unit, weight_line::kUnit)) copyText(reading.unit, *measurement.unit);
  copyText(reading.status, status);
}

}  // namespace

void fillReading(const SessionSnapshot& snapshot, pondrix_reading& reading) {
  pondrix_reading view{};
  // The final copy overwrites the whole struct, so the caller's size must be carried over or it
  // would come back as 0.
  view.size = reading.size;
  view.state = static_cast<int>(snapshot.state);
  view.has_weight = snapshot.hasWeight;
  view.decimals = kDefaultDecimals;
  fillValues(snapshot.measurement, view);
  fillFlags(snapshot.measurement.status.value_or(std::string()), snapshot.state, view);
  view.sequence = snapshot.sequence;
  // -1 marks a missing age, as 0 is a real one.
  view.age_ms = snapshot.age ? static_cast<int64_t>(snapshot.age->count()) : -1;
  std::memcpy(&reading, &view, sizeof view);
}

}  // namespace pondrix
