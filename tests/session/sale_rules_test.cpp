// The sale rules as a till meets them: a run of readings over time, then
// the verdict at one instant.
#include "session/sale_rules.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/pondrix_format.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;

// Both judge calls in play pass this limit. A row whose last line came at 900 ms and is judged at
// 2000 ms has been silent for 1100 ms, so it is NotLive although no Stale view was played.
constexpr std::chrono::milliseconds kStaleAfter{1000};

// Pads on the left, so "1.00" in width 8 gets four leading spaces. The sizes are compared first
// because they are unsigned: text longer than the width would wrap the subtraction, and is
// returned unpadded instead.
std::string padded(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// A weight line with two decimals (a division of 0.01 kg): net as the scale
// sends it, and the status's zero, tare and state positions.
SessionSnapshot line(const std::string& net, char state = 'S', const char* unit = "kg") {
  Measurement m;
  m.net = padded(net, 8);
  m.tare = "   0.00";
  m.unit = unit;
  // Zero is read off the text: a net made up of nothing but '-', '0' and '.' counts, so "-0.00" is
  // zero and "0.10" is not.
  const bool zero = net.find_first_not_of("-0.") == std::string::npos;
  // Gives five characters, such as "Z G S" for a stable zero. Only positions 0 and 4 vary here.
  m.status = std::string(1, zero ? 'Z' : ' ') + " G " + state;
  SessionSnapshot view;
  view.state = SessionState::Live;
  view.hasWeight = true;
  view.values = readingValuesOf(m);
  return view;
}

// The view keeps its 1.00 kg and hasWeight whatever the state, so a NotLive verdict has to come
// from the state and not from a missing weight.
SessionSnapshot inState(SessionState state) {
  SessionSnapshot view = line("1.00");
  view.state = state;
  return view;
}

// One thing that happens at a time: a reading arrives, or a sale is taken.
struct Step {
  // Milliseconds after play's origin. play takes the steps in list order without sorting, so the
  // times must not run backwards.
  int ms;
  std::optional<SessionSnapshot> view;  // none: take the sale here
};

Step at(int ms, SessionSnapshot view) { return Step{ms, std::move(view)}; }
Step takeAt(int ms) { return Step{ms, std::nullopt}; }

// Lines of the same view every 100 ms from `from` to `to`, inclusive.
std::vector<Step> every100(int from, int to, const SessionSnapshot& view) {
  std::vector<Step> steps;
  for (int ms = from; ms <= to; ms += 100) steps.push_back(at(ms, view));
  return steps;
}

std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Played {
  SaleVerdict verdict;
  std::vector<bool> taken;  // per take step: whether the sale was ready then
};

// The track carries the history from step to step: a view goes through advance, a take through
// judge and perhaps afterSale, and the final verdict is read from the track that is left.
Played play(const SaleRules& rules, const std::vector<Step>& steps, int judgeMs) {
  const SteadyTime origin{};
  SaleTrack track;
  std::uint64_t sequence = 0;
  Played run;
  for (const Step& step : steps) {
    const SteadyTime when = origin + std::chrono::milliseconds(step.ms);
    if (!step.view) {
      const bool ready = judge(rules, track, when, kStaleAfter).ready();
      run.taken.push_back(ready);
      // Only a ready take becomes a sale and sets the interlock. A take that is turned away leaves
      // the track as it was.
      if (ready) track = afterSale(track);
      continue;
    }
    SessionSnapshot view = *step.view;
    if (view.state == SessionState::Live)
      view.sequence = ++sequence;  // a new line
    else
      view.sequence = sequence;  // a state change
    track = advance(rules, track, view, when);
  }
  // judgeMs may lie after the last step, which lets a row test elapsed time alone: lines up to 400
  // ms judged at 520 are Ready with no further line.
  run.verdict = judge(rules, track, origin + std::chrono::milliseconds(judgeMs), kStaleAfter);
  return run;
}

SaleRules defaults() { return SaleRules{}; }

TEST(SaleRules, EachRuleNamesItselfAndEverythingElseIsReady) {
  const auto withRules = [](const std::function<void(SaleRules&)>& change) {
    SaleRules rules;
    change(rules);
    return rules;
  };
  // The rows approach the limits from both sides. With settling begun at 0 and a settle time of
  // 500 ms, 450 is Settling and 520 is Ready. The minimum is 20 divisions of 0.01 kg: 0.19 is
  // below it, 0.20 is enough. After a sale, 0.10 counts as back at zero, even while moving, and
  // 0.11 does not.
  const struct {
    const char* what;
    SaleRules rules;
    std::vector<Step> steps;
    // Decides between reasons that both apply: the oscillating row last changes at 600 and is
    // judged at 650, so it is Settling although its last weight, 0.19, is also below the minimum.
    int judgeMs;
    SaleReason expected;
  } cases[] = {
      {"settled for the settle time", defaults(), every100(0, 500, line("1.00")), 500, SaleReason::Ready},
      {"stable but not yet for the settle time", defaults(), every100(0, 400, line("1.00")), 450,
       SaleReason::Settling},
      {"time alone ends the settling", defaults(), every100(0, 400, line("1.00")), 520, SaleReason::Ready},
      {"a changed weight settles again", defaults(),
       concat({every100(0, 300, line("1.00")), every100(400, 700, line("1.01"))}), 800, SaleReason::Settling},
      {"a slow settle: moving, then stable", defaults(),
       concat({every100(0, 900, line("0.80", 'M')), every100(1000, 1500, line("1.00"))}), 1500,
       SaleReason::Ready},
      {"moving", defaults(), every100(0, 900, line("1.00", 'M')), 900, SaleReason::Moving},
      {"one moving line restarts the settle", defaults(),
       concat(
           {every100(0, 400, line("1.00")), {at(500, line("1.00", 'M'))}, every100(600, 900, line("1.00"))}),
       900, SaleReason::Settling},
      {"below 20 divisions", defaults(), every100(0, 900, line("0.19")), 900, SaleReason::BelowMinimum},
      {"exactly 20 divisions", defaults(), every100(0, 900, line("0.20")), 900, SaleReason::Ready},
      {"oscillating around the minimum never settles", defaults(),
       concat({{at(0, line("0.19"))},
               {at(100, line("0.21"))},
               {at(200, line("0.19"))},
               {at(300, line("0.21"))},
               {at(400, line("0.19"))},
               {at(500, line("0.21"))},
               {at(600, line("0.19"))}}),
       650, SaleReason::Settling},
      {"a minimum given as a value", withRules([](SaleRules& r) { r.minimum = 0.5; }),
       every100(0, 900, line("0.40")), 900, SaleReason::BelowMinimum},
      {"negative", defaults(), every100(0, 900, line("-0.50")), 900, SaleReason::Negative},
      {"negative allowed", withRules([](SaleRules& r) { r.allowNegative = true; }),
       every100(0, 900, line("-0.50")), 900, SaleReason::Ready},
      {"under range", defaults(), every100(0, 900, line("-9.99", 'U')), 900, SaleReason::Negative},
      {"over range", defaults(), every100(0, 900, line("99.99", 'O')), 900, SaleReason::OverRange},
      {"over the maximum", withRules([](SaleRules& r) { r.maximum = 2.0; }), every100(0, 900, line("2.01")),
       900, SaleReason::OverRange},
      {"at the maximum", withRules([](SaleRules& r) { r.maximum = 2.0; }), every100(0, 900, line("2.00")),
       900, SaleReason::Ready},
      {"wrong unit", withRules([](SaleRules& r) { r.unit = "lb"; }), every100(0, 900, line("1.00")), 900,
       SaleReason::WrongUnit},
      {"the unit without case or trailing space", withRules([](SaleRules& r) { r.unit = "KG "; }),
       every100(0, 900, line("1.00")), 900, SaleReason::Ready},
      {"zero", defaults(), every100(0, 900, line("0.00")), 900, SaleReason::Zero},
      {"zero allowed", withRules([](SaleRules& r) { r.allowZero = true; }), every100(0, 900, line("0.00")),
       900, SaleReason::Ready},
      {"stale", defaults(),
       concat({every100(0, 900, line("1.00")), {at(1900, inState(SessionState::Stale))}}), 1900,
       SaleReason::NotLive},
      {"silent past the stale limit before it is marked", defaults(), every100(0, 900, line("1.00")), 2000,
       SaleReason::NotLive},
      {"disconnected", defaults(),
       concat({every100(0, 900, line("1.00")), {at(950, inState(SessionState::Disconnected))}}), 960,
       SaleReason::NotLive},
      {"a scale that comes back settles again", defaults(),
       concat({every100(0, 900, line("1.00")),
               {at(950, inState(SessionState::Disconnected))},
               every100(1000, 1200, line("1.00"))}),
       1200, SaleReason::Settling},
      {"sold, still on the platform", defaults(),
       concat({every100(0, 500, line("1.00")), {takeAt(500)}, every100(600, 1500, line("1.00"))}), 1500,
       SaleReason::NotReturnedToZero},
      {"sold, lifted and replaced without returning to zero", defaults(),
       concat({every100(0, 500, line("1.00")),
               {takeAt(500)},
               every100(600, 800, line("0.40", 'M')),
               every100(900, 1800, line("1.00"))}),
       1800, SaleReason::NotReturnedToZero},
      {"sold, taken off to within the band, next item settled", defaults(),
       concat({every100(0, 500, line("1.00")),
               {takeAt(500)},
               every100(600, 700, line("0.10", 'M')),
               every100(800, 1300, line("1.00"))}),
       1300, SaleReason::Ready},
      {"sold, returned just outside the band", defaults(),
       concat({every100(0, 500, line("1.00")),
               {takeAt(500)},
               every100(600, 700, line("0.11")),
               every100(800, 1300, line("1.00"))}),
       1300, SaleReason::NotReturnedToZero},
      {"sold, back to zero: the next weight settles from the return", defaults(),
       concat({every100(0, 500, line("1.00")),
               {takeAt(500)},
               {at(600, line("0.00"))},
               every100(700, 1100, line("1.00"))}),
       1150, SaleReason::Settling},
      {"the interlock survives a reconnection", defaults(),
       concat({every100(0, 500, line("1.00")),
               {takeAt(500)},
               {at(600, inState(SessionState::Disconnected))},
               {at(700, inState(SessionState::Connecting))},
               every100(800, 1800, line("1.00"))}),
       1800, SaleReason::NotReturnedToZero},
      {"the interlock survives a stale period", defaults(),
       concat({every100(0, 500, line("1.00")),
               {takeAt(500)},
               {at(1600, inState(SessionState::Stale))},
               every100(1700, 2700, line("1.00"))}),
       2700, SaleReason::NotReturnedToZero},
      {"a zero seen while disconnected does not count", defaults(),
       concat({every100(0, 500, line("1.00")),
               {takeAt(500)},
               {at(600,
                   [] {
                     // line returns a stable zero marked Live, so the state is overwritten
                     // afterwards. If this zero released the interlock, the 1.00 kg seen from 700
                     // to 1700 would have settled and the row would be Ready.
                     SessionSnapshot gone = line("0.00");
                     gone.state = SessionState::Disconnected;
                     return gone;
                   }())},
               every100(700, 1700, line("1.00"))}),
       1700, SaleReason::NotReturnedToZero},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(play(c.rules, c.steps, c.judgeMs).verdict.reason, c.expected) << c.what;
  }
}

TEST(SaleRules, SettlingSaysWhenItWillHaveSettled) {
  const SaleVerdict verdict = play(defaults(), every100(100, 300, line("1.00")), 300).verdict;
  ASSERT_EQ(verdict.reason, SaleReason::Settling);
  ASSERT_TRUE(verdict.settlesAt.has_value());
  EXPECT_EQ(*verdict.settlesAt - SteadyTime{}, 600ms);
}

TEST(SaleRules, TheInterlockTakesOneSaleAndWaitsForTheNextItem) {
  // The take at 500 succeeds and sets the interlock, so the one at 550 is refused on the same
  // item. The zero lines at 600 and 700 release it, and the 2.50 kg from 800 has settled by 1300,
  // just in time for the third take.
  const Played run = play(defaults(),
                          concat({every100(0, 500, line("1.00")),
                                  {takeAt(500)},
                                  {takeAt(550)},
                                  every100(600, 700, line("0.00")),
                                  every100(800, 1300, line("2.50")),
                                  {takeAt(1300)}}),
                          1300);
  EXPECT_THAT(run.taken, ::testing::ElementsAre(true, false, true));
  // The verdict is judged at 1300 too, but after the take of that same instant, so the interlock
  // is set again.
  EXPECT_EQ(run.verdict.reason, SaleReason::NotReturnedToZero);
}

}  // namespace
}  // namespace pondrix
