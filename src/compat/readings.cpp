/*
 * Answers the host's reading calls from the last fields stored. Each call takes its own copy, so
 * two calls in a row may see different lines. Texts go out through the pool, which keeps them
 * valid after the call. stringWeight also sets the point number that tareValue formats with, so a
 * host reads the net first.
 */
#include "compat/readings.h"

#include "compat/text_pool.h"
#include "decode/measurement_store.h"
#include "log/daily_log.h"
#include "log/messages.h"
#include "protocol/value_text.h"
#include "protocol/weight_line.h"

namespace pondrix {
namespace {

// Past the text's end nothing is stored; read it as its terminating NUL.
char charAt(const std::string& text, std::size_t position) {
  return position < text.size() ? text[position] : '\0';
}

}  // namespace

Readings::Readings(const MeasurementStore& store, TextPool& texts, DailyLog& log)
    : store_(store), texts_(texts), log_(log) {}

const char* Readings::stringWeight() {
  const Measurement now = store_.snapshot();
  // A net is absent before the first line and too short when a line ended inside the field; either
  // way the point number stays as it was.
  if (!now.net || now.net->size() != weight_line::kNet.width) {
    log_.log(msg::kNetEmpty);
    return nullptr;
  }
  try {
    const char range = now.status ? charAt(*now.status, weight_line::kStateFlag) : '\0';
    // Out of range, the digits are neither shown nor counted, so the point number keeps the value
    // of the last net in range.
    if (range == 'U') return texts_.intern("--UL--");
    if (range == 'O') return texts_.intern("--OL--");
    return formatNet(*now.net);
  } catch (...) {
    log_.log(msg::kWeightException);
    return nullptr;
  }
}

// The point number changes before the conversion, so it stays changed even
// if formatting fails.
const char* Readings::formatNet(const std::string& net) {
  const int decimals = countDecimals(net);
  pointNumber_ = decimals;
  return texts_.intern(formatValueText(parseValue(net), decimals));
}

const char* Readings::tareValue() const {
  const std::optional<std::string> tare = store_.snapshot().tare;
  if (!tare || tare->size() != weight_line::kTare.width) return nullptr;
  // Uses the last net's decimals, not the tare's own: with a point number of 3, a tare of 1.5
  // reads "1.500".
  return texts_.intern(formatValueText(parseValue(*tare), pointNumber_));
}

const char* Readings::weightUnit() const {
  const std::optional<std::string> unit = store_.snapshot().unit;
  if (!unit || unit->size() != weight_line::kUnit.width) return nullptr;
  return texts_.intern(*unit);
}

bool Readings::isTare() const {
  const std::optional<char> atTare = statusAt(weight_line::kTareFlag);
  // A present status counts as tared for whatever is not 'G'; an absent one does not.
  return atTare && *atTare != 'G';
}

std::optional<char> Readings::statusAt(std::size_t position) const {
  const std::optional<std::string> status = store_.status();
  if (!status) return std::nullopt;
  return charAt(*status, position);
}

// An absent status matches no character, so the flags built on this start out false.
bool Readings::statusIs(std::size_t position, char expected) const {
  const std::optional<char> found = statusAt(position);
  return found && *found == expected;
}

}  // namespace pondrix
