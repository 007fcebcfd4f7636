// What a resuming stream client is sent, from a bounded history.
#include "service/http/event_history.h"

#include <gtest/gtest.h>

namespace pondrix::serve {
namespace {

std::vector<std::uint64_t> ids(const Replay& replay) {
  std::vector<std::uint64_t> result;
  for (const StreamEvent& event : replay.events) result.push_back(event.id);
  return result;
}

// Scale a and b interleaved: a1 b1 a2(state at 2) a2 b2 ...
EventHistory filled(std::size_t capacity, int lines) {
  EventHistory history(capacity);
  for (int line = 1; line <= lines; ++line) {
    const auto sequence = static_cast<std::uint64_t>(line);
    history.add("a", false, sequence, std::make_shared<const std::string>("{}"));
    history.add("b", false, sequence, std::make_shared<const std::string>("{}"));
    if (line % 2 == 0) history.add("a", true, sequence, std::make_shared<const std::string>("{}"));
  }
  return history;
}

TEST(EventHistory, TheStreamOfAllScalesResumesAfterItsLastIdOrSaysWhyNot) {
  const EventHistory history = filled(100, 4);  // ids 1 to 10, none dropped
  ASSERT_EQ(history.lastId(), 10u);
  const struct {
    std::uint64_t last;
    bool gap;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {10, false, {}},
      {7, false, {8, 9, 10}},
      {0, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {11, true, {}},  // from before a restart
  };
  for (const auto& entry : cases) {
    const Replay replay = history.sinceId(entry.last);
    EXPECT_EQ(replay.gap, entry.gap) << entry.last;
    EXPECT_EQ(ids(replay), entry.ids) << entry.last;
    EXPECT_EQ(replay.why.empty(), !entry.gap) << entry.last;
  }
}

TEST(EventHistory, ADroppedEventMakesAResumeBeforeItAGap) {
  const EventHistory history = filled(4, 4);  // ids 7 to 10 kept
  EXPECT_TRUE(history.sinceId(5).gap);
  EXPECT_FALSE(history.sinceId(6).gap);
  EXPECT_EQ(ids(history.sinceId(6)), (std::vector<std::uint64_t>{7, 8, 9, 10}));
}

TEST(EventHistory, OneScalesStreamResumesFromItsLineIncludedSoNoStateIsLost) {
  // a's events: 1 r1, 3 r2, 5 s2, 6 r3, 8 r4, 10 s4.
  const EventHistory history = filled(100, 4);
  const struct {
    std::uint64_t lastSequence;
    bool gap;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {2, false, {3, 5, 6, 8, 10}},  // the line and the state at 2 again, then on
      {4, false, {8, 10}},
      {0, false, {1, 3, 5, 6, 8, 10}},
      {5, true, {}},  // ahead of the scale: it was reopened
  };
  for (const auto& entry : cases) {
    const Replay replay = history.sinceSequence("a", entry.lastSequence, 4);
    EXPECT_EQ(replay.gap, entry.gap) << entry.lastSequence;
    EXPECT_EQ(ids(replay), entry.ids) << entry.lastSequence;
  }
  EXPECT_EQ(ids(history.sinceSequence("b", 3, 4)), (std::vector<std::uint64_t>{7, 9}));

  const EventHistory small = filled(4, 4);  // a's 8 r4 and 10 s4 kept, 6 r3 dropped
  EXPECT_TRUE(small.sinceSequence("a", 3, 4).gap);
  EXPECT_FALSE(small.sinceSequence("a", 4, 4).gap);
  EXPECT_EQ(ids(small.sinceSequence("a", 4, 4)), (std::vector<std::uint64_t>{8, 10}));
}

TEST(EventHistory, LastEventIdHeaders) {
  const struct {
    std::optional<std::string> header;
    std::optional<std::uint64_t> id;
  } cases[] = {
      {std::nullopt, std::nullopt},      {std::string(""), std::nullopt},
      {std::string("42"), 42},           {std::string("0"), 0},
      {std::string("-1"), std::nullopt}, {std::string("4 2"), std::nullopt},
      {std::string("x"), std::nullopt},  {std::string("99999999999999999999"), std::nullopt},
  };
  for (const auto& entry : cases)
    EXPECT_EQ(parseEventId(entry.header), entry.id) << entry.header.value_or("none");
}

}  // namespace
}  // namespace pondrix::serve
