/*
 * Judges whether the current weight may be sold, from a track that the caller keeps and passes in.
 * Each observed snapshot goes through advance, which notes when the line came, when the present
 * stable run began and whether the zero interlock still holds. judge then reads that track at a
 * given time without changing it, and afterSale arms the interlock that a later advance clears.
 * Nothing here locks, so callers sharing a track must serialise access themselves.
 */
#include "session/sale_rules.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace pondrix {
namespace {

// Decimal weights read back from text are not exact in binary: compare
// with a margin far below any division.
constexpr double kMargin = 1e-9;

std::string unitKey(const std::string& unit) {
  std::string key;
  // tolower is undefined for a negative char, hence the cast to unsigned char first.
  for (const char c : unit) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

bool liveLine(const SessionSnapshot& view) { return view.state == SessionState::Live && view.hasWeight; }

bool inRange(const ReadingValues& values) { return !values.overRange && !values.underRange; }

bool sameWeight(const ReadingValues& a, const ReadingValues& b) {
  return std::strcmp(a.netText, b.netText) == 0 && std::strcmp(a.tareText, b.tareText) == 0 &&
         std::strcmp(a.unit, b.unit) == 0;
}

bool withinZeroBand(const SaleRules& rules, const ReadingValues& values) {
  if (!inRange(values)) return false;
  return values.zero ||
         std::fabs(values.net) <= rules.zeroBandDivisions * divisionOf(values.decimals) + kMargin;
}

double minimumOf(const SaleRules& rules, int decimals) {
  return rules.minimum > 0 ? rules.minimum : rules.minimumDivisions * divisionOf(decimals);
}

// Half a division either way counts as zero: with two decimals, -0.004 is zero and not negative,
// while -0.01 is negative.
bool isZero(const ReadingValues& values) {
  return values.zero || std::fabs(values.net) < divisionOf(values.decimals) / 2;
}

// The rules that a single reading breaks, whatever came before it.
std::optional<SaleReason> refusalOf(const SaleRules& rules, const ReadingValues& values) {
  if (values.overRange || (rules.maximum > 0 && values.net > rules.maximum + kMargin))
    return SaleReason::OverRange;
  if (values.underRange || (!rules.allowNegative && values.net < 0 && !isZero(values)))
    return SaleReason::Negative;
  if (!rules.unit.empty() && unitKey(values.unit) != unitKey(rules.unit)) return SaleReason::WrongUnit;
  return std::nullopt;
}

}  // namespace

double divisionOf(int decimals) { return std::pow(10.0, -decimals); }

SaleTrack advance(const SaleRules& rules, SaleTrack track, const SessionSnapshot& view, SteadyTime at) {
  const bool newLine = view.sequence != track.last.sequence || !track.lineAt;
  // Copied before track.last is overwritten, because the settling test compares the new line with
  // the one before it.
  const SessionSnapshot before = track.last;
  track.last = view;
  if (!liveLine(view)) {
    // A scale that comes back must settle again: it may carry another load.
    track.settledSince.reset();
    return track;
  }
  // A view repeating a line already seen must not renew lineAt, or a silent scale would keep
  // looking live.
  if (!newLine) return track;
  track.lineAt = at;
  const ReadingValues& values = view.values;
  // The stable flag is not required here. With two decimals and 10 divisions, 0.10 releases the
  // interlock and 0.11 does not.
  if (track.interlocked && withinZeroBand(rules, values)) {
    track.interlocked = false;
    track.settledSince.reset();  // the next weight settles after the return
  }
  if (!values.stableFlag || !inRange(values)) {
    track.settledSince.reset();
  } else if (!track.settledSince || !sameWeight(before.values, values)) {
    track.settledSince = at;
  }
  return track;
}

SaleVerdict judge(const SaleRules& rules, const SaleTrack& track, SteadyTime now,
                  std::chrono::milliseconds staleAfter) {
  SaleVerdict verdict;
  const SessionSnapshot& view = track.last;
  if (!liveLine(view) || !track.lineAt || now - *track.lineAt > staleAfter) return verdict;
  const ReadingValues& values = view.values;
  // Judged before movement and settling, so a load over the maximum is refused at once, even while
  // moving.
  if (const std::optional<SaleReason> refusal = refusalOf(rules, values)) {
    verdict.reason = *refusal;
    return verdict;
  }
  if (!values.stableFlag || !track.settledSince) {
    verdict.reason = SaleReason::Moving;
    return verdict;
  }
  if (now - *track.settledSince < rules.settle) {
    verdict.reason = SaleReason::Settling;
    verdict.settlesAt = *track.settledSince + rules.settle;
    return verdict;
  }
  if (track.interlocked) {
    verdict.reason = SaleReason::NotReturnedToZero;
  } else if (isZero(values)) {
    // An allowed zero is ready without meeting the minimum.
    verdict.reason = rules.allowZero ? SaleReason::Ready : SaleReason::Zero;
  } else if (std::fabs(values.net) + kMargin < minimumOf(rules, values.decimals)) {
    verdict.reason = SaleReason::BelowMinimum;
  } else {
    verdict.reason = SaleReason::Ready;
  }
  return verdict;
}

SaleTrack afterSale(SaleTrack track) {
  track.interlocked = true;
  return track;
}

}  // namespace pondrix
