/*
 * Queues readings, states, events and replies for the broker and checks what take hands out, in
 * which order and when. Callers pass in the time, so pacing and refresh are tested without
 * sleeping. The take call also sets its last argument to the time at which the next message falls
 * due. While the outbox is offline take returns nothing, and after coming back online the current
 * states are supplied through republishStates.
 */
#include "service/mqtt/mqtt_outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace pondrix::mqtt {
namespace {

using serve::ScaleState;
using std::chrono::milliseconds;

// The grams serve only as text, which is enough to make two readings differ. The sequence tells
// which of them came out.
serve::Reading weight(int grams, std::uint64_t sequence) {
  serve::Reading snapshot;
  snapshot.state = ScaleState::Live;
  snapshot.hasWeight = true;
  snapshot.netText = std::to_string(grams);
  snapshot.sequence = sequence;
  return snapshot;
}

serve::ScaleEvent change(ScaleState from, ScaleState to) {
  serve::ScaleEvent event;
  event.kind = serve::EventKind::State;
  event.previous = from;
  event.snapshot.state = to;
  return event;
}

// The default room is more than any test here queues, so it limits nothing unless a test passes
// its own. The due time is discarded.
std::vector<Message> takeAll(Outbox& outbox, Clock::time_point now, std::size_t room = 10000) {
  Clock::time_point due;
  return outbox.take(now, room, due);
}

std::vector<std::string> topicsOf(const std::vector<Message>& messages) {
  std::vector<std::string> topics;
  for (const Message& message : messages) topics.push_back(message.topic);
  return topics;
}

struct OutboxTest : ::testing::Test {
  // A rate of 0 means that readings are not paced, so several with the same time can all leave at
  // once.
  Outbox outbox{Topics("p/s"), 0};
  Clock::time_point t0 = Clock::now();
  void SetUp() override { outbox.setOnline(true); }
};

TEST_F(OutboxTest, OnlyChangedReadingsGoOutInOrder) {
  outbox.reading("deck", weight(1, 1), t0);
  outbox.reading("deck", weight(1, 2), t0);  // same weight
  outbox.reading("deck", weight(2, 3), t0);
  std::vector<Message> out = takeAll(outbox, t0);
  // Keeps only the readings, so the count below does not depend on other messages in the same
  // take.
  out.erase(
      std::remove_if(out.begin(), out.end(), [](const Message& m) { return m.topic != "p/s/deck/reading"; }),
      out.end());
  ASSERT_EQ(out.size(), 2u);
  // Sequence 2 is missing because it repeats the weight before it.
  EXPECT_EQ(nlohmann::json::parse(out[0].payload)["sequence"], 1);
  EXPECT_EQ(nlohmann::json::parse(out[1].payload)["sequence"], 3);
  EXPECT_EQ(out[0].topic, "p/s/deck/reading");
  EXPECT_EQ(out[0].qos, 0);
  EXPECT_FALSE(out[0].retain);
}

// Unlike readings, states are sent with qos 1 and retained, so a later subscriber gets the last
// one at once. Four changes before a single take still give four messages, not just the newest.
TEST_F(OutboxTest, StatesAreRetainedAndEveryChangeGoesOut) {
  outbox.stateChange("deck", change(ScaleState::Connecting, ScaleState::Live));
  outbox.stateChange("deck", change(ScaleState::Live, ScaleState::Stale));
  outbox.stateChange("deck", change(ScaleState::Stale, ScaleState::Disconnected));
  outbox.stateChange("deck", change(ScaleState::Disconnected, ScaleState::Live));
  const std::vector<Message> out = takeAll(outbox, t0);
  std::vector<std::string> states;
  for (const Message& message : out) {
    if (message.topic != "p/s/deck/state") continue;
    EXPECT_TRUE(message.retain);
    EXPECT_EQ(message.qos, 1);
    states.push_back(nlohmann::json::parse(message.payload)["state"]);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"live", "stale", "disconnected", "live"}));
  // The return from disconnected is a reconnect event.
  const auto event =
      std::find_if(out.begin(), out.end(), [](const Message& m) { return m.topic == "p/s/deck/event"; });
  ASSERT_NE(event, out.end());
  EXPECT_EQ(nlohmann::json::parse(event->payload)["event"], "reconnect");
}

// Each scale's retained state names its own protocol, the default until told.
TEST_F(OutboxTest, EachStateNamesItsScalesProtocol) {
  outbox.setProtocol("lab", "mt-sics");
  outbox.stateChange("lab", change(ScaleState::Connecting, ScaleState::Live));
  outbox.stateChange("deck", change(ScaleState::Connecting, ScaleState::Live));
  std::map<std::string, std::string> protocols;
  for (const Message& message : takeAll(outbox, t0)) {
    // The length is checked first, because the subtraction would wrap around for a topic shorter
    // than the six characters of /state.
    if (message.topic.size() < 6 || message.topic.compare(message.topic.size() - 6, 6, "/state") != 0)
      continue;
    protocols[message.topic] = nlohmann::json::parse(message.payload)["protocol"];
  }
  EXPECT_EQ(protocols, (std::map<std::string, std::string>{{"p/s/deck/state", "pondrix"},
                                                           {"p/s/lab/state", "mt-sics"}}));
}

TEST_F(OutboxTest, QueuesStayBoundedWhenNothingIsTaken) {
  for (int i = 0; i < 1000; ++i) {
    outbox.reading("deck", weight(i, static_cast<std::uint64_t>(i)), t0);
    outbox.event("deck", "{}");
    outbox.reply({"p/s/deck/reply/tare", "{}", 1, false});
  }
  const std::vector<Message> out = takeAll(outbox, t0);
  // Each queue is filled past its limit and ends exactly full, so none takes room from another.
  EXPECT_EQ(out.size(), Outbox::kMaxReadings + Outbox::kMaxEvents + Outbox::kMaxReplies);
  // The newest readings are the ones kept.
  EXPECT_EQ(nlohmann::json::parse(out.back().payload)["sequence"], 999);
  EXPECT_GT(outbox.counters().droppedReadings, 0u);
}

TEST_F(OutboxTest, RoomLimitsOneTake) {
  for (int i = 0; i < 10; ++i) outbox.reading("deck", weight(i, static_cast<std::uint64_t>(i)), t0);
  // What does not fit stays queued: 3 of the 10 readings leave now and the other 7 with the next
  // take.
  EXPECT_EQ(takeAll(outbox, t0, 3).size(), 3u);
  EXPECT_EQ(takeAll(outbox, t0).size(), 7u);
}

TEST_F(OutboxTest, OfflineDropsReadingsAndKeepsOnlyTheLatestState) {
  outbox.setOnline(false);
  for (int i = 0; i < 100; ++i) outbox.reading("deck", weight(i, static_cast<std::uint64_t>(i)), t0);
  outbox.stateChange("deck", change(ScaleState::Connecting, ScaleState::Live));
  outbox.stateChange("deck", change(ScaleState::Live, ScaleState::Stale));
  EXPECT_TRUE(takeAll(outbox, t0).empty());
  outbox.setOnline(true);
  // The helper returns a live reading, so the state is set to match the last change made offline.
  serve::Reading now = weight(5, 100);
  now.state = ScaleState::Stale;
  outbox.republishStates({{"deck", now}});
  const std::vector<Message> out = takeAll(outbox, t0);
  // One message proves that neither the 100 readings nor the two state changes from the offline
  // time were kept.
  ASSERT_EQ(topicsOf(out), (std::vector<std::string>{"p/s/deck/state"}));
  EXPECT_EQ(nlohmann::json::parse(out[0].payload)["state"], "stale");
}

TEST_F(OutboxTest, TheRetainedStateIsRefreshedWithTheLastReadingAtMostOnceASecond) {
  outbox.stateChange("deck", change(ScaleState::Connecting, ScaleState::Live));
  // Sends the first state at t0, which starts the one-second wait for the next refresh.
  takeAll(outbox, t0);
  outbox.reading("deck", weight(7, 1), t0);
  EXPECT_EQ(topicsOf(takeAll(outbox, t0)), (std::vector<std::string>{"p/s/deck/reading"}));
  Clock::time_point due;
  // The reading has already left, but its state refresh is still pending, so nothing comes out and
  // due names the moment to call again.
  EXPECT_TRUE(outbox.take(t0 + milliseconds(500), 100, due).empty());
  EXPECT_EQ(due, t0 + Outbox::kStateRefresh);
  const std::vector<Message> out = takeAll(outbox, t0 + Outbox::kStateRefresh);
  ASSERT_EQ(topicsOf(out), (std::vector<std::string>{"p/s/deck/state"}));
  // The refreshed state carries the weight that arrived after the first state was sent.
  EXPECT_EQ(nlohmann::json::parse(out[0].payload)["net_text"], "7");
}

TEST(OutboxRateTest, AtMostNReadingsASecondAndTheLatestWins) {
  Outbox outbox(Topics("p/s"), 2);  // one every 500 ms
  outbox.setOnline(true);
  const Clock::time_point t0 = Clock::now();
  outbox.reading("deck", weight(1, 1), t0);
  // The first reading does not wait; it leaves at once and opens the 500 ms interval.
  EXPECT_EQ(takeAll(outbox, t0).size(), 1u);
  outbox.reading("deck", weight(2, 2), t0 + milliseconds(100));
  // Replaces the reading from 100 ms, which is still waiting. At 300 ms nothing may leave, and at
  // 500 ms only sequence 3 does.
  outbox.reading("deck", weight(3, 3), t0 + milliseconds(200));
  Clock::time_point due;
  EXPECT_TRUE(outbox.take(t0 + milliseconds(300), 100, due).empty());
  EXPECT_EQ(due, t0 + milliseconds(500));
  const std::vector<Message> out = takeAll(outbox, t0 + milliseconds(500));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(out[0].payload)["sequence"], 3);
}

}  // namespace
}  // namespace pondrix::mqtt
