#include "compat/readings.h"

#include "compat/latest_replies.h"
#include "compat/text_pool.h"
#include "log/daily_log.h"
#include "log/messages.h"
#include "protocol/value_text.h"

namespace pondrix {

Readings::Readings(const LatestReplies& replies, TextPool& texts, DailyLog& log)
    : replies_(replies), texts_(texts), log_(log) {}

// The point number changes before the text is kept, so it stays changed even
// if that fails; an out-of-range text leaves it.
const char* Readings::stringWeight() {
  const ReadingValues now = replies_.weight();
  if (now.netText[0] == '\0') {
    log_.log(msg::kNetEmpty);
    return nullptr;
  }
  try {
    if (!now.underRange && !now.overRange) pointNumber_ = now.decimals;
    return texts_.intern(now.netText);
  } catch (...) {
    log_.log(msg::kWeightException);
    return nullptr;
  }
}

// With the point number GetStringWeight last set, not the line's own.
const char* Readings::tareValue() const {
  const ReadingValues now = replies_.weight();
  if (now.tareText[0] == '\0') return nullptr;
  return texts_.intern(formatValueText(now.tare, pointNumber_));
}

const char* Readings::weightUnit() const {
  const ReadingValues now = replies_.weight();
  return now.unit[0] == '\0' ? nullptr : texts_.intern(now.unit);
}

bool Readings::isZero() const { return replies_.weight().zero; }
bool Readings::isTare() const { return replies_.weight().tared; }
bool Readings::isStable() const { return replies_.weight().stableFlag; }
bool Readings::isUnderRange() const { return replies_.weight().underRange; }
bool Readings::isOverRange() const { return replies_.weight().overRange; }

}  // namespace pondrix
