/*
 * Tests the scale hub with hand-driven fakes: names, subscriptions, counters, cancelling, command
 * confirmations and sales. A fake calls its listener on the thread that drives it, so subscriber
 * results can be checked as soon as line or state returns. Confirmations may be answered from the
 * hub's watcher thread instead, so those tests wait for them with a time limit.
 */
#include "service/scales/scale_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "service/scales/tests/fake_scale.h"

namespace pondrix::serve {
namespace {

using test::FakeScale;
using namespace std::chrono_literals;

// Records readings as scale and sequence pairs. State events are dropped, so the extra event that
// comes with a scale's first line does not show in the lists compared.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::uint64_t>> events;  // scale, sequence (readings only)
  void add(const std::string& scale, const ScaleEvent& event) {
    if (event.kind != EventKind::Reading) return;
    std::lock_guard<std::mutex> lock(mutex);
    events.emplace_back(scale, event.snapshot.sequence);
  }
  std::vector<std::pair<std::string, std::uint64_t>> copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

class HubTest : public ::testing::Test {
 protected:
  HubTest() {
    auto a = std::make_unique<FakeScale>("dev-a");
    auto b = std::make_unique<FakeScale>("dev-b");
    // The raw pointers are taken before the moves, which leave a and b null. They stay usable
    // because the hub owns the fakes and lives as long as the fixture.
    a_ = a.get();
    b_ = b.get();
    hub_.add("a", std::move(a));
    hub_.add("b", std::move(b));
  }
  ScaleHub hub_;
  FakeScale* a_;
  FakeScale* b_;
};

TEST_F(HubTest, NamesAndSourcesAreKeptInTheOrderAdded) {
  EXPECT_EQ(hub_.names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(hub_.find("a"), a_);
  EXPECT_EQ(hub_.find("b")->device(), "dev-b");
  EXPECT_EQ(hub_.find("c"), nullptr);
  EXPECT_FALSE(hub_.counters("c"));
}

TEST_F(HubTest, BadNamesAreRefused) {
  EXPECT_THROW(hub_.add("a", std::make_unique<FakeScale>()), std::invalid_argument);
  // subscribe takes the empty name to mean every scale, so no single scale can have it.
  EXPECT_THROW(hub_.add("", std::make_unique<FakeScale>()), std::invalid_argument);
  EXPECT_THROW(hub_.add("c", nullptr), std::invalid_argument);
  EXPECT_THROW(hub_.subscribe("c", [](const std::string&, const ScaleEvent&) {}), std::invalid_argument);
}

TEST_F(HubTest, EachSubscriberGetsItsScalesEventsInOrder) {
  Seen onlyA;
  Seen every;
  ScaleHub::Subscription subA = hub_.subscribe("a", [&](const auto& s, const auto& e) { onlyA.add(s, e); });
  ScaleHub::Subscription subAll = hub_.subscribe("", [&](const auto& s, const auto& e) { every.add(s, e); });
  a_->line(1, false);
  b_->line(2, false);
  a_->line(3, true);
  using Events = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(onlyA.copy(), (Events{{"a", 1}, {"a", 2}}));
  // Each fake counts its own lines, so both scales start at 1; the order across scales is the
  // order of the calls above.
  EXPECT_EQ(every.copy(), (Events{{"a", 1}, {"b", 1}, {"a", 2}}));
}

TEST_F(HubTest, StateChangesReachSubscribersWithThePreviousState) {
  std::vector<std::pair<ScaleState, ScaleState>> changes;
  ScaleHub::Subscription sub = hub_.subscribe("a", [&](const std::string&, const ScaleEvent& event) {
    if (event.kind == EventKind::State) changes.emplace_back(event.previous, event.snapshot.state);
  });
  a_->line(1, true);
  a_->state(ScaleState::Disconnected);
  // The second return to live must name Disconnected as the previous state, not the Connecting of
  // the start.
  a_->line(1, true);
  const std::vector<std::pair<ScaleState, ScaleState>> expected{{ScaleState::Connecting, ScaleState::Live},
                                                                {ScaleState::Live, ScaleState::Disconnected},
                                                                {ScaleState::Disconnected, ScaleState::Live}};
  EXPECT_EQ(changes, expected);
}

TEST_F(HubTest, CountersFollowLinesReconnectsAndSubscribers) {
  ScaleHub::Subscription first = hub_.subscribe("a", [](const auto&, const auto&) {});
  ScaleHub::Subscription both = hub_.subscribe("", [](const auto&, const auto&) {});
  for (int i = 0; i < 3; ++i) a_->line(i, false);
  a_->state(ScaleState::Disconnected);
  a_->state(ScaleState::Connecting);
  a_->state(ScaleState::Disconnected);
  a_->line(5, false);
  // Three lines in the loop and one at the end make 4 decoded; the state changes between them add
  // none. The subscription to every scale counts for each scale, so "a" has 2 subscribers and "b"
  // has 1.
  ScaleCounters counters = *hub_.counters("a");
  EXPECT_EQ(counters.linesDecoded, 4u);
  EXPECT_EQ(counters.reconnects, 2u);
  EXPECT_EQ(counters.state, ScaleState::Live);
  EXPECT_EQ(counters.subscribers, 2u);
  EXPECT_EQ(hub_.counters("b")->subscribers, 1u);
  both.cancel();
  EXPECT_EQ(hub_.counters("a")->subscribers, 1u);
  EXPECT_EQ(hub_.counters("b")->subscribers, 0u);
}

TEST_F(HubTest, NoCallAfterCancelOrAfterTheSubscriptionGoes) {
  std::atomic<int> calls{0};
  {
    ScaleHub::Subscription sub = hub_.subscribe("a", [&](const auto&, const auto&) { ++calls; });
    a_->line(1, false);
    // The subscription must survive the move: the second line still arrives through moved, and the
    // third comes after the scope has ended it. The first line brings 2 calls, the second 1 and
    // the third none.
    ScaleHub::Subscription moved = std::move(sub);
    a_->line(2, false);
  }
  a_->line(3, false);
  EXPECT_EQ(calls.load(), 3);  // one state change and two readings
}

// Holds a listener inside its call on one thread while another cancels. The cancel must stay
// blocked until the listener is released, and must find it finished when it returns.
TEST_F(HubTest, CancelWaitsForACallInProgress) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> running{false};
  ScaleHub::Subscription sub = hub_.subscribe("a", [&](const auto&, const ScaleEvent& event) {
    // The first line also brings a state event. Without this check set_value would run twice, and
    // the second call throws.
    if (event.kind != EventKind::Reading) return;
    running = true;
    entered.set_value();
    released.wait();
    running = false;
  });
  std::thread reader([this] { a_->line(1, false); });
  // Cancelling starts only once the listener is known to be inside its call; otherwise cancel
  // could return early with nothing to wait for.
  entered.get_future().wait();
  std::future<bool> cancelled = std::async(std::launch::async, [&] {
    sub.cancel();
    return running.load();
  });
  EXPECT_EQ(cancelled.wait_for(200ms), std::future_status::timeout) << "cancel returned during the call";
  // Must come before get and join, since both wait on threads that cannot finish until the
  // listener is let go.
  release.set_value();
  EXPECT_FALSE(cancelled.get());
  reader.join();
}

TEST_F(HubTest, AListenerMayCancelItselfAndAThrowingOneStopsNoOther) {
  int selfCalls = 0;
  int otherCalls = 0;
  // Declared before it is assigned because the listener captures it by reference. The cancel runs
  // inside the very call it would otherwise wait for, so it must not block there.
  ScaleHub::Subscription self;
  self = hub_.subscribe("a", [&](const auto&, const auto&) {
    ++selfCalls;
    self.cancel();
  });
  ScaleHub::Subscription thrower =
      hub_.subscribe("a", [](const auto&, const auto&) { throw std::runtime_error("subscriber failed"); });
  ScaleHub::Subscription other = hub_.subscribe("a", [&](const auto&, const auto&) { ++otherCalls; });
  a_->line(1, false);
  a_->line(2, false);
  EXPECT_EQ(selfCalls, 1);
  // The first line gives a state event and a reading, the second a reading only: 3 calls. The
  // self-cancelling listener sees just the first of them, and the throwing one, subscribed earlier
  // than this one, must not cut the calls short.
  EXPECT_EQ(otherCalls, 3);
}

// What a command's confirmation came to, from the hub's watcher thread.
struct Outcomes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CommandResult> results;
  // The returned function keeps a pointer to this object, so the object must stay in place until
  // the answer has come or the confirmation is cancelled.
  ConfirmationWatcher::Done sink() {
    // Notified under the lock: once waitFor has returned, the test may end
    // and destroy this while the watcher thread would still be notifying.
    return [this](const CommandResult& result) {
      std::lock_guard<std::mutex> lock(mutex);
      results.push_back(result);
      changed.notify_all();
    };
  }
  bool waitFor(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked under the lock before waiting, so an answer that came earlier is
    // not missed. False means the limit passed with too few results.
    return changed.wait_for(lock, limit, [&] { return results.size() >= count; });
  }
};

TEST_F(HubTest, AConfirmationEndsWithTheCommandsOwnOutcomeAndHoldsNoThread) {
  a_->line(1, true);
  Outcomes confirmed;
  hub_.sendConfirmed("a", Command::Tare, 0, 10s, confirmed.sink());
  a_->confirmLastCommand();
  ASSERT_TRUE(confirmed.waitFor(1));
  EXPECT_EQ(confirmed.results[0].error, PONDRIX_OK);
  EXPECT_EQ(confirmed.results[0].outcome, PONDRIX_OUTCOME_CONFIRMED);

  // Another command before the first's effect showed: superseded, and the
  // second's effect does not confirm the first.
  Outcomes first;
  Outcomes second;
  hub_.sendConfirmed("a", Command::PresetTare, 12.5, 10s, first.sink());
  hub_.sendConfirmed("a", Command::PresetTare, 0, 10s, second.sink());
  // Settles only the second command: the first was already superseded when the second was sent,
  // and a settled outcome does not change again.
  a_->confirmLastCommand();
  ASSERT_TRUE(first.waitFor(1));
  ASSERT_TRUE(second.waitFor(1));
  EXPECT_EQ(first.results[0].outcome, PONDRIX_OUTCOME_SUPERSEDED);
  EXPECT_EQ(first.results[0].error, PONDRIX_ERR_SUPERSEDED);
  EXPECT_EQ(second.results[0].outcome, PONDRIX_OUTCOME_CONFIRMED);

  // Ignored: not confirmed once its time is up; many such waits need no thread each.
  std::vector<Outcomes> ignored(50);
  // Each command supersedes the one before it on the same scale, so 49 end as superseded and only
  // the last waits out its 200 ms.
  for (Outcomes& each : ignored) hub_.sendConfirmed("b", Command::Zero, 0, 200ms, each.sink());
  for (Outcomes& each : ignored) ASSERT_TRUE(each.waitFor(1));
  EXPECT_EQ(ignored.back().results[0].outcome, PONDRIX_OUTCOME_NOT_CONFIRMED);
  // Scale "b" never received a line and is still connecting, a state for which the fake reports a
  // timeout.
  EXPECT_EQ(ignored.back().results[0].error, PONDRIX_ERR_TIMEOUT);
  EXPECT_EQ(ignored.front().results[0].outcome, PONDRIX_OUTCOME_SUPERSEDED);

  // Refused: answered at once, on the calling thread.
  a_->failCommands(PONDRIX_ERR_STALE);
  Outcomes refused;
  EXPECT_EQ(hub_.sendConfirmed("a", Command::Tare, 0, 10s, refused.sink()), 0u);
  // Read without waiting or locking, because a refusal is answered before sendConfirmed returns;
  // the id 0 says there is nothing left to cancel.
  ASSERT_EQ(refused.results.size(), 1u);
  EXPECT_EQ(refused.results[0].outcome, PONDRIX_OUTCOME_REFUSED);
  EXPECT_EQ(refused.results[0].error, PONDRIX_ERR_STALE);
}

TEST_F(HubTest, ACancelledConfirmationIsNeverAnswered) {
  a_->line(1, true);
  Outcomes left;
  const std::uint64_t id = hub_.sendConfirmed("a", Command::Tare, 0, 10s, left.sink());
  ASSERT_NE(id, 0u);
  hub_.cancelConfirmation(id);
  // The command does take effect, so an answer would be due had the confirmation not been
  // cancelled. The 300 ms below give a wrong answer time to show itself.
  a_->confirmLastCommand();
  EXPECT_FALSE(left.waitFor(1, 300ms));
}

}  // namespace
}  // namespace pondrix::serve

namespace pondrix::serve {
namespace {

// A scale that sells its weight once, as the library's interlock lets it.
class OneSale : public test::FakeScale {
 public:
  SaleResult takeSale() override {
    Reading now = read();
    // sold_ is never cleared, so every later attempt is refused, even after a line that shows
    // zero.
    if (sold_) return SaleResult{PONDRIX_ERR_NOT_SALE_READY, PONDRIX_SALE_NOT_RETURNED_TO_ZERO, now};
    sold_ = true;
    return SaleResult{PONDRIX_OK, PONDRIX_SALE_READY, now};
  }

 private:
  bool sold_ = false;
};

TEST(HubSales, OnlyASaleTakenIsReportedWithItsReading) {
  ScaleHub hub;
  auto scale = std::make_unique<OneSale>();
  OneSale* raw = scale.get();
  hub.add("till", std::move(scale));
  raw->line(1.25, true);
  std::vector<std::pair<std::string, double>> reported;
  hub.sales().setListener(
      [&reported](const std::string& name, const Reading& taken) { reported.emplace_back(name, taken.net); });
  EXPECT_EQ(hub.takeSale("till").error, PONDRIX_OK);
  const SaleResult again = hub.takeSale("till");
  EXPECT_EQ(again.error, PONDRIX_ERR_NOT_SALE_READY);
  EXPECT_EQ(again.reason, PONDRIX_SALE_NOT_RETURNED_TO_ZERO);
  // An unknown scale gives an error result here, where subscribing to one throws.
  EXPECT_EQ(hub.takeSale("nobody").error, PONDRIX_ERR_CLOSED);
  // Of the three attempts only the first took a sale; the refused one and the unknown name must
  // leave no report.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, "till");
  EXPECT_DOUBLE_EQ(reported[0].second, 1.25);
  // The listener refers to reported, which is destroyed before the hub because it was declared
  // later, so it is removed first.
  hub.sales().setListener({});
}

}  // namespace
}  // namespace pondrix::serve
