// Sale-ready weights and the interlock, through the session API against
// the built pondrix-sim with load scripts, as a till meets them. The sim
// flags a load stable half a second after it lies still and the session
// asks for half a second more; deadlines are generous, nothing is timed.
#include <gmock/gmock.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pondrix_session.h"
#include "session/session_fixture.h"
#include "sim/tests/sim_process.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix::sim {
namespace {

using namespace std::chrono_literals;
using pondrix::test::ScopedSession;
using test::RunningSim;

// Each call writes the same file name, loads.txt, so one directory serves one script at a time.
// The given arguments come first and the script option follows, as in --tcp with its address and
// then --script with the path.
std::vector<std::string> withScript(const pondrix::test::TempDir& dir, const std::string& script,
                                    std::vector<std::string> arguments = {}) {
  dir.write("loads.txt", script);
  arguments.insert(arguments.end(), {"--script", dir.file("loads.txt")});
  return arguments;
}

// A sale-ready wait's answer.
struct Ready {
  int result = PONDRIX_ERR_TIMEOUT;
  // No test expects -1, so a call that leaves the reason unwritten fails the comparison.
  int reason = -1;
  pondrix_reading reading{};
};

// Keeps the result, reason and reading of one and the same call together, so a test can check that
// they agree.
Ready waitReady(pondrix_scale* scale, int timeoutMs) {
  Ready answer;
  pondrix_reading_init(&answer.reading);
  answer.result = pondrix_wait_sale_ready(scale, timeoutMs, &answer.reading, &answer.reason);
  return answer;
}

// Every reason the rules gave, asked from the callback for each reading.
struct ReasonLog {
  std::mutex lock;
  std::set<int> seen;
  // Static, with the C calling convention, so it can stand in the options as a plain function
  // pointer; the log it fills arrives through the user pointer.
  static void PONDRIX_CALL record(pondrix_scale* scale, const pondrix_scale_event* event, void* user) {
    if (event->kind != PONDRIX_EVENT_READING) return;
    int reason = -1;
    // A timeout of 0 asks for the present verdict without holding up the callback. The result is
    // ignored, since the reason alone is logged.
    pondrix_wait_sale_ready(scale, 0, nullptr, &reason);
    auto* log = static_cast<ReasonLog*>(user);
    // Taken only after the session has answered, so the log's lock is not held during a call into
    // the session.
    std::lock_guard<std::mutex> hold(log->lock);
    log->seen.insert(reason);
  }
  // Returns a copy made under the lock, because the session is still open and may deliver further
  // readings while the test compares.
  std::set<int> reasons() {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
};

struct Charge {
  double net;
  std::string unit;
  int stable;
};

// The till's loop of docs/using-pondrix.md: wait for a sale-ready weight,
// take it, charge the reading taken; until `until` has passed.
std::vector<Charge> tillLoop(pondrix_scale* scale, std::chrono::steady_clock::time_point until) {
  std::vector<Charge> charged;
  // The deadline is looked at between rounds only, so the loop can overrun it by one wait of up to
  // 500 ms.
  while (std::chrono::steady_clock::now() < until) {
    int reason = 0;
    if (pondrix_wait_sale_ready(scale, 500, nullptr, &reason) != PONDRIX_OK) continue;
    pondrix_reading taken;
    pondrix_reading_init(&taken);
    // The load may change between the wait and the take, so a refused take is no error but another
    // round. The charge comes from the reading the take filled in, not from the one waited for.
    if (pondrix_take_sale(scale, &taken, &reason) != PONDRIX_OK) continue;
    charged.push_back({taken.net, taken.unit, taken.stable});
  }
  return charged;
}

TEST(SaleSim, TheTillChargesEveryItemOnceAtItsSettledWeightAndNeverBelowTheMinimum) {
  const pondrix::test::TempDir dir;
  const std::string script =
      "0 0\n"
      "0.5 1.25    # item A\n"
      "2.0 0.6     # lifted part-way...\n"
      "2.3 1.25    # ...and put back without the platform emptying\n"
      "3.8 0\n"
      "4.3 0.15    # below the minimum of 20 divisions (0.20 kg)\n"
      "5.8 0\n"
      "6.0 1.8     # item B settles slowly\n"
      "6.3 2.2\n"
      "6.6 2.35\n"
      "6.9 2.4\n"
      "8.4 0\n"
      "8.6 0.19    # oscillates around the minimum\n"
      "8.9 0.21\n"
      "9.2 0.19\n"
      "9.5 0.21\n"
      "9.8 0.19\n"
      "10.1 0.21\n"
      "10.4 0\n"
      "10.6 -0.3   # negative\n"
      "11.6 0\n"
      "11.8 35     # over range\n"
      "12.8 0\n"
      "13.0 3.05   # item C\n"
      "14.5 0\n";
  RunningSim sim(withScript(dir, script));
  // The clock starts once the sim has been constructed; the script's last entry is at 14.5 s,
  // which leaves about two seconds after it.
  const auto end = std::chrono::steady_clock::now() + 16500ms;  // the last zero settles too
  // Declared before the session and so destroyed after it, because the callback keeps a pointer to
  // it.
  ReasonLog reasons;
  pondrix_options options = pondrix::test::quickOptions();
  options.callback = ReasonLog::record;
  options.user = &reasons;
  ScopedSession session;
  ASSERT_EQ(session.open(sim.device(), &options), PONDRIX_OK);

  const std::vector<Charge> charged = tillLoop(session.get(), end);

  std::vector<double> nets;
  for (const Charge& charge : charged) {
    nets.push_back(charge.net);
    EXPECT_EQ(charge.unit, "kg");
    EXPECT_EQ(charge.stable, 1);
  }
  // Order and number count here: a second 1.25, or a charge for 0.15 or 0.21, fails the match.
  EXPECT_THAT(nets, ::testing::ElementsAre(::testing::DoubleEq(1.25), ::testing::DoubleEq(2.4),
                                           ::testing::DoubleEq(3.05)));
  // A superset, because other reasons such as readiness may be logged along the way.
  EXPECT_THAT(reasons.reasons(),
              ::testing::IsSupersetOf({PONDRIX_SALE_MOVING, PONDRIX_SALE_SETTLING, PONDRIX_SALE_ZERO,
                                       PONDRIX_SALE_NOT_RETURNED_TO_ZERO, PONDRIX_SALE_BELOW_MINIMUM,
                                       PONDRIX_SALE_NEGATIVE, PONDRIX_SALE_OVER_RANGE}));
  EXPECT_TRUE(sim.stop());
}

// Each load lies on its own scale, all at once, so the table costs one wait.
TEST(SaleSim, EachRefusedLoadNamesItsRule) {
  const struct {
    // The load text must stay second in the list, since the failure messages print arguments[1].
    std::vector<std::string> arguments;
    const char* expectedUnit;  // the rules' unit, "" for any
    int reason;
  } cases[] = {
      {{"--load", "steady:-0.3"}, "", PONDRIX_SALE_NEGATIVE},
      {{"--load", "steady:35"}, "", PONDRIX_SALE_OVER_RANGE},
      {{"--load", "steady:0.15"}, "", PONDRIX_SALE_BELOW_MINIMUM},
      {{"--load", "steady:0"}, "", PONDRIX_SALE_ZERO},
      {{"--load", "steady:1.25", "--unit", "lb"}, "kg", PONDRIX_SALE_WRONG_UNIT},
      {{"--load", "walk:1.25:0.2", "--seed", "3"}, "", PONDRIX_SALE_MOVING},
  };
  // Sims are declared before sessions, so the sessions are destroyed first, while their scales
  // still run.
  std::vector<std::unique_ptr<RunningSim>> sims;
  std::vector<std::unique_ptr<ScopedSession>> sessions;
  const pondrix_options options = pondrix::test::quickOptions();
  for (const auto& c : cases) {
    sims.push_back(std::make_unique<RunningSim>(c.arguments));
    sessions.push_back(std::make_unique<ScopedSession>());
    ASSERT_EQ(sessions.back()->open(sims.back()->device(), &options), PONDRIX_OK);
    pondrix_sale_rules rules;
    pondrix_sale_rules_init(&rules);
    // Only the unit departs from the defaults. The lb scale is thus refused for its unit alone, as
    // its 1.25 lies above the minimum.
    std::snprintf(rules.unit, sizeof rules.unit, "%s", c.expectedUnit);
    ASSERT_EQ(pondrix_set_sale_rules(sessions.back()->get(), &rules), PONDRIX_OK);
  }
  // Every session must have had a reading before the common sleep starts, or a slow starter would
  // still be settling afterwards.
  for (auto& session : sessions) ASSERT_EQ(session->wait(PONDRIX_WAIT_NEXT, 10000), PONDRIX_OK);
  std::this_thread::sleep_for(1500ms);  // past the sim's and the session's settling
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Settling takes about 1 s and is over by now, so a short wait is enough to show that the
    // refusal lasts.
    const Ready answer = waitReady(sessions[i]->get(), 300);
    EXPECT_EQ(answer.result, PONDRIX_ERR_TIMEOUT) << cases[i].arguments[1];
    EXPECT_EQ(answer.reason, cases[i].reason) << cases[i].arguments[1];
    pondrix_reading taken;
    pondrix_reading_init(&taken);
    int reason = -1;
    // Taking without regard to the failed wait must be refused for the same reason, so the rules
    // hold in the take itself.
    EXPECT_EQ(pondrix_take_sale(sessions[i]->get(), &taken, &reason), PONDRIX_ERR_NOT_SALE_READY);
    EXPECT_EQ(reason, cases[i].reason) << cases[i].arguments[1];
  }
}

TEST(SaleSim, AScaleThatDropsMidSettleGivesNoWeight) {
  // Stable from 0.5 s on, settled at 1 s the earliest: the line goes at 0.8 s.
  RunningSim sim({"--load", "steady:1.25", "--hangup-after", "0.8"});
  pondrix_options options = pondrix::test::quickOptions();
  options.reconnect = 0;  // a pseudo-terminal's name is soon another program's
  ScopedSession session;
  ASSERT_EQ(session.open(sim.device(), &options), PONDRIX_OK);
  const Ready answer = waitReady(session.get(), 3000);
  // Either error may come first when the line goes, but the wait must end with one of them and not
  // run into its timeout.
  EXPECT_THAT(answer.result, ::testing::AnyOf(PONDRIX_ERR_STALE, PONDRIX_ERR_DISCONNECTED));
  EXPECT_EQ(answer.reason, PONDRIX_SALE_NOT_LIVE);
  EXPECT_NE(answer.reading.state, PONDRIX_STATE_LIVE);
}

// The same address served by one sim, then another with the item still on:
// the interlock holds until the platform is seen empty.
TEST(SaleSim, TheInterlockSurvivesAReconnection) {
  const pondrix::test::TempDir dir;
  // Port 0 lets the system pick a free port. The hangup at 2 s leaves about a second after the
  // load becomes ready at 1 s, and the sale has to be taken within it.
  auto first = std::make_unique<RunningSim>(
      std::vector<std::string>{"--tcp", "127.0.0.1:0", "--load", "steady:1.25", "--hangup-after", "2"});
  const std::string address = first->device();
  const std::string port = address.substr(address.rfind(':') + 1);
  pondrix_options options = pondrix::test::quickOptions();
  options.open_absent = 1;
  ScopedSession session;
  ASSERT_EQ(session.open(address, &options), PONDRIX_OK);
  ASSERT_EQ(waitReady(session.get(), 10000).result, PONDRIX_OK);
  int reason = -1;
  ASSERT_EQ(pondrix_take_sale(session.get(), nullptr, &reason), PONDRIX_OK);
  EXPECT_EQ(reason, PONDRIX_SALE_READY);
  ASSERT_TRUE(pondrix::test::eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
  // The first process has to be gone before the second can listen on the same port.
  first->process().waitExit(10000ms);

  RunningSim second(withScript(dir, "0 1.25\n5 0\n5.5 2\n", {"--tcp", "127.0.0.1:" + port}));
  ASSERT_TRUE(pondrix::test::eventually([&] { return session.read().state == PONDRIX_STATE_LIVE; }));
  // Long enough for 1.25 to settle on the new sim, yet meant to end before the platform empties at
  // 5 s, so that only the interlock stands in the way.
  const Ready still = waitReady(session.get(), 1800);
  EXPECT_EQ(still.result, PONDRIX_ERR_TIMEOUT);
  EXPECT_EQ(still.reason, PONDRIX_SALE_NOT_RETURNED_TO_ZERO);
  EXPECT_DOUBLE_EQ(still.reading.net, 1.25);
  // The script is empty from 5 s to 5.5 s, which releases the interlock; the new load of 2 can
  // then be ready at about 6.5 s.
  const Ready next = waitReady(session.get(), 10000);
  ASSERT_EQ(next.result, PONDRIX_OK) << pondrix_sale_reason_name(next.reason);
  EXPECT_DOUBLE_EQ(next.reading.net, 2.0);
}

TEST(SaleSim, TheInterlockSurvivesAStalePeriodAndClosingEndsIt) {
  RunningSim sim({"--load", "steady:1.25"});
  const pondrix_options options = pondrix::test::quickOptions(300);
  ScopedSession session;
  ASSERT_EQ(session.open(sim.device(), &options), PONDRIX_OK);
  ASSERT_EQ(waitReady(session.get(), 10000).result, PONDRIX_OK);
  ASSERT_EQ(pondrix_take_sale(session.get(), nullptr, nullptr), PONDRIX_OK);
  // A stopped process sends nothing but keeps its end of the line open, so the session meets
  // silence and not a disconnection.
  sim.signal(SIGSTOP);
  const Ready silent = waitReady(session.get(), 1000);
  sim.signal(SIGCONT);
  EXPECT_EQ(silent.result, PONDRIX_ERR_STALE);
  EXPECT_EQ(silent.reason, PONDRIX_SALE_NOT_LIVE);
  // Waits for stable readings to return first, so that the next refusal comes from the interlock
  // and not from the silence.
  ASSERT_EQ(session.wait(PONDRIX_WAIT_STABLE, 10000), PONDRIX_OK);
  EXPECT_EQ(waitReady(session.get(), 1500).reason, PONDRIX_SALE_NOT_RETURNED_TO_ZERO);

  ASSERT_EQ(session.open(sim.device(), &options), PONDRIX_OK);  // a new session, no sale taken
  // The item has not moved since the sale, so being ready again shows that the interlock belongs
  // to the session and not to the load.
  const Ready reopened = waitReady(session.get(), 10000);
  EXPECT_EQ(reopened.result, PONDRIX_OK) << pondrix_sale_reason_name(reopened.reason);
}

TEST(SaleSim, OfTwoThreadsTakingAtOnceOneGetsTheSale) {
  RunningSim sim({"--load", "steady:1.25"});
  const pondrix_options options = pondrix::test::quickOptions();
  ScopedSession session;
  ASSERT_EQ(session.open(sim.device(), &options), PONDRIX_OK);
  ASSERT_EQ(waitReady(session.get(), 10000).result, PONDRIX_OK);
  // Sized before the threads start, since each thread keeps a reference to its own element and
  // growth would invalidate it.
  std::vector<int> results(4, 0);
  std::vector<std::thread> tills;
  for (int& result : results)
    tills.emplace_back([&session, &result] { result = pondrix_take_sale(session.get(), nullptr, nullptr); });
  // The results may be read only after the joins, as the threads write them without a lock.
  for (std::thread& till : tills) till.join();
  EXPECT_EQ(std::count(results.begin(), results.end(), PONDRIX_OK), 1);
  EXPECT_EQ(std::count(results.begin(), results.end(), PONDRIX_ERR_NOT_SALE_READY), 3);
}

TEST(SaleSim, ClosingWakesAWaiterAndArgumentsAreChecked) {
  RunningSim sim({"--load", "steady:0"});
  const pondrix_options options = pondrix::test::quickOptions();
  ScopedSession session;
  ASSERT_EQ(session.open(sim.device(), &options), PONDRIX_OK);
  pondrix_sale_rules rules;
  pondrix_sale_rules_init(&rules);
  // Pins the defaults the other tests count on: with divisions of 0.01 kg, a minimum of 20
  // divisions is 0.20 kg.
  EXPECT_EQ(rules.settle_ms, 500);
  EXPECT_EQ(rules.minimum_divisions, 20);
  EXPECT_EQ(rules.zero_band_divisions, 10);
  EXPECT_STREQ(rules.unit, "");
  // Each bad set starts as a copy of the valid rules, so the one changed field must cause the
  // refusal.
  pondrix_sale_rules bad = rules;
  bad.minimum = -1;
  EXPECT_EQ(pondrix_set_sale_rules(session.get(), &bad), PONDRIX_ERR_INVALID_ARGUMENT);
  bad = rules;
  bad.size = sizeof bad - 1;
  EXPECT_EQ(pondrix_set_sale_rules(session.get(), &bad), PONDRIX_ERR_INVALID_ARGUMENT);
  bad = rules;
  // Copies four letters without a terminating zero, which snprintf would have added.
  std::memcpy(bad.unit, "kgkg", 4);
  EXPECT_EQ(pondrix_set_sale_rules(session.get(), &bad), PONDRIX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pondrix_wait_sale_ready(session.get(), -1, nullptr, nullptr), PONDRIX_ERR_INVALID_ARGUMENT);

  // Kept apart from the session object, because the handle is used again after the close.
  pondrix_scale* handle = session.get();
  int result = 0;
  // An empty platform never becomes sale-ready, so within the minute only the close can end this
  // wait.
  std::thread waiter([&] { result = pondrix_wait_sale_ready(handle, 60000, nullptr, nullptr); });
  // Gives the thread time to enter its wait, so that the close has a waiter to wake.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(session.close(), PONDRIX_OK);
  waiter.join();
  EXPECT_EQ(result, PONDRIX_ERR_CLOSED);
  EXPECT_EQ(pondrix_take_sale(handle, nullptr, nullptr), PONDRIX_ERR_CLOSED);
  EXPECT_STREQ(pondrix_sale_reason_name(PONDRIX_SALE_NOT_RETURNED_TO_ZERO),
               "PONDRIX_SALE_NOT_RETURNED_TO_ZERO");
  EXPECT_STREQ(pondrix_sale_reason_name(99), "unknown");
  EXPECT_NE(std::string(pondrix_sale_reason_text(PONDRIX_SALE_MOVING)).find("moving"), std::string::npos);
}

}  // namespace
}  // namespace pondrix::sim
