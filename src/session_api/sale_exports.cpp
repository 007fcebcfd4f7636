// The sale functions: the session's sale rules and interlock behind the C
// boundary, every failure turned into an error code.
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "pondrix_session.h"
#include "session/sale_rules.h"
#include "session/session.h"
#include "session_api/reading_view.h"
#include "session_api/session_call.h"
#include "session_api/session_lookup.h"

namespace {

using pondrix::kMaxTimeoutMs;
using pondrix::SaleReason;
using pondrix::SaleWatch;
using pondrix::Session;
using pondrix::withSession;

// Ties a reason to its constant's name and to the sentence shown to the user. The reason is stored
// rather than implied by position, so the rows below may stand in any order.
struct ReasonTexts {
  SaleReason reason;
  const char* name;
  const char* sentence;
};

// A new SaleReason needs a row here, or the name and text functions answer with the unknown entry
// for it.
constexpr ReasonTexts kReasons[] = {
    {SaleReason::Ready, "PONDRIX_SALE_READY", "The weight may be sold."},
    {SaleReason::NotLive, "PONDRIX_SALE_NOT_LIVE",
     "The scale is not sending live weights: check that it is on and connected."},
    {SaleReason::Moving, "PONDRIX_SALE_MOVING", "The weight is moving: wait until the load lies still."},
    {SaleReason::Settling, "PONDRIX_SALE_SETTLING",
     "The weight has not been stable for long enough yet: wait a moment."},
    {SaleReason::BelowMinimum, "PONDRIX_SALE_BELOW_MINIMUM",
     "The weight is below the minimum that may be sold: weigh more or sell it another way."},
    {SaleReason::OverRange, "PONDRIX_SALE_OVER_RANGE",
     "The weight is over the scale's range or the maximum: take some of the load off."},
    {SaleReason::Negative, "PONDRIX_SALE_NEGATIVE",
     "The weight is negative: empty the platform and zero the scale, or check the tare."},
    {SaleReason::Zero, "PONDRIX_SALE_ZERO", "There is no weight on the platform: place the item."},
    {SaleReason::WrongUnit, "PONDRIX_SALE_WRONG_UNIT",
     "The scale weighs in another unit than the one expected: switch the scale's unit."},
    {SaleReason::NotReturnedToZero, "PONDRIX_SALE_NOT_RETURNED_TO_ZERO",
     "The last sale's weight has not left the platform: remove the item so the scale returns to zero, "
     "then place the next one."},
};

// The reason in this entry is a mere filler: the callers of reasonTexts read just the name and the
// sentence.
constexpr ReasonTexts kUnknownReason{SaleReason::NotLive, "unknown",
                                     "Unknown sale reason: compare it with the pondrix_sale_reason values."};

// Takes an int because hosts pass one, which may match no enumerator. The reference is to constant
// data, so the strings taken from it stay valid after the call and the host must not free them.
const ReasonTexts& reasonTexts(int reason) {
  for (const ReasonTexts& known : kReasons)
    if (static_cast<int>(known.reason) == reason) return known;
  return kUnknownReason;
}

// NaN would fail the comparison as well, but positive infinity would pass it, hence isfinite.
bool validNumber(double value) { return std::isfinite(value) && value >= 0; }

// The caller must have checked rules.size first. The unit has to hold a NUL within its array: if
// strnlen returns the whole array size there is none, and saleRulesOf would read past the end.
bool validRules(const pondrix_sale_rules& rules) {
  return rules.settle_ms >= 0 && rules.minimum_divisions >= 0 && rules.zero_band_divisions >= 0 &&
         validNumber(rules.minimum) && validNumber(rules.maximum) &&
         strnlen(rules.unit, sizeof rules.unit) < sizeof rules.unit;
}

// Expects rules that validRules has accepted, above all for the unit, which is read here as a
// NUL-terminated text.
pondrix::SaleRules saleRulesOf(const pondrix_sale_rules& rules) {
  pondrix::SaleRules result;
  result.settle = std::chrono::milliseconds(rules.settle_ms);
  result.minimum = rules.minimum;
  result.minimumDivisions = rules.minimum_divisions;
  result.maximum = rules.maximum;
  result.allowZero = rules.allow_zero != 0;
  result.allowNegative = rules.allow_negative != 0;
  result.unit = rules.unit;
  result.zeroBandDivisions = rules.zero_band_divisions;
  return result;
}

// Why the answer is not a sale-ready weight, as pondrix_wait says it.
int waitError(const SaleWatch::Answer& answer) {
  // Closed comes before the verdict, so a closed session is reported as closed whatever its last
  // reading says.
  if (answer.closed) return PONDRIX_ERR_CLOSED;
  if (answer.verdict.ready()) return PONDRIX_OK;
  switch (answer.reading.state) {
    case pondrix::SessionState::Stale: return PONDRIX_ERR_STALE;
    case pondrix::SessionState::Disconnected: return PONDRIX_ERR_DISCONNECTED;
    // A live scale whose weight is still moving, settling or otherwise not ready ends here: the
    // time ran out, and the reason tells the host why.
    default: return PONDRIX_ERR_TIMEOUT;
  }
}

// Both outputs are optional. The caller has checked the reading's size already.
void report(const SaleWatch::Answer& answer, pondrix_reading* reading, int* reason) {
  if (reading != nullptr) pondrix::fillReading(answer.reading, *reading);
  if (reason != nullptr) *reason = static_cast<int>(answer.verdict.reason);
}

}  // namespace

extern "C" {

// Fields not taken from the defaults below stay zero or empty: no minimum or maximum value, no
// unit, and zero and negative weights not allowed.
void PONDRIX_CALL pondrix_sale_rules_init(pondrix_sale_rules* rules) {
  if (rules == nullptr) return;
  *rules = pondrix_sale_rules{};
  rules->size = sizeof *rules;
  const pondrix::SaleRules defaults;
  rules->settle_ms = static_cast<int>(defaults.settle.count());
  rules->minimum_divisions = defaults.minimumDivisions;
  rules->zero_band_divisions = defaults.zeroBandDivisions;
}

int PONDRIX_CALL pondrix_set_sale_rules(pondrix_scale* scale, const pondrix_sale_rules* rules) {
  // The order matters: the size is looked at before the contents, so a struct shorter than this
  // library's is refused without reading fields it does not have.
  if (rules == nullptr || rules->size < sizeof *rules || !validRules(*rules))
    return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    session.setSaleRules(saleRulesOf(*rules));
    return static_cast<int>(PONDRIX_OK);
  });
}

int PONDRIX_CALL pondrix_wait_sale_ready(pondrix_scale* scale, int timeout_ms, pondrix_reading* reading,
                                         int* reason) {
  // Set before the first possible return, so a host that reads the reason after an error, such as
  // a closed handle, never finds an uninitialised value.
  if (reason != nullptr) *reason = PONDRIX_SALE_NOT_LIVE;
  if (reading != nullptr && reading->size < sizeof *reading) return PONDRIX_ERR_INVALID_ARGUMENT;
  if (timeout_ms < 0) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    // The reader thread delivers the readings this wait needs, so sleeping on it from a callback
    // would hold them up. A timeout of 0 merely looks and is allowed there.
    if (timeout_ms > 0 && session.onReaderThread()) return static_cast<int>(PONDRIX_ERR_IN_CALLBACK);
    const SaleWatch::Answer answer =
        session.saleReady(std::chrono::milliseconds(timeout_ms < kMaxTimeoutMs ? timeout_ms : kMaxTimeoutMs));
    // Filled in before the error is worked out, so a timed-out or stale answer also comes with its
    // reading and reason.
    report(answer, reading, reason);
    return waitError(answer);
  });
}

int PONDRIX_CALL pondrix_take_sale(pondrix_scale* scale, pondrix_reading* reading, int* reason) {
  if (reason != nullptr) *reason = PONDRIX_SALE_NOT_LIVE;
  if (reading != nullptr && reading->size < sizeof *reading) return PONDRIX_ERR_INVALID_ARGUMENT;
  return withSession(scale, [&](Session& session) {
    const SaleWatch::Answer answer = session.takeSale();
    report(answer, reading, reason);
    // Anything short of ready gets the same error code here, unlike in pondrix_wait_sale_ready;
    // the reason output tells the cases apart.
    if (answer.closed) return static_cast<int>(PONDRIX_ERR_CLOSED);
    return static_cast<int>(answer.verdict.ready() ? PONDRIX_OK : PONDRIX_ERR_NOT_SALE_READY);
  });
}

const char* PONDRIX_CALL pondrix_sale_reason_name(int reason) { return reasonTexts(reason).name; }

const char* PONDRIX_CALL pondrix_sale_reason_text(int reason) { return reasonTexts(reason).sentence; }

}  // extern "C"
