// What a resuming stream client is sent, from a bounded history.
#include "service/http/event_history.h"

#include <gtest/gtest.h>

namespace pondrix::serve {
namespace {

constexpr const char* kRun = "r7k2";

std::vector<std::uint64_t> ids(const Replay& replay) {
  std::vector<std::uint64_t> result;
  for (const StreamEvent& event : replay.events) result.push_back(event.id);
  return result;
}

// Scale a and b interleaved: a1 b1 a2(state at 2) a2 b2 ...
EventHistory filled(std::size_t capacity, int lines) {
  EventHistory history(capacity, kRun);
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
  using Kind = ResumePoint::Kind;
  const struct {
    std::optional<std::string> header;
    std::optional<Kind> kind;
    std::uint64_t number;
  } cases[] = {
      {std::nullopt, std::nullopt, 0},
      {std::string(""), std::nullopt, 0},
      {std::string("r7k2-42"), Kind::ThisRun, 42},
      {std::string("r7k2-0"), Kind::ThisRun, 0},
      {std::string("q0zz-42"), Kind::OtherRun, 42},
      {std::string("42"), Kind::OtherRun, 0},  // a version before runs
      {std::string("r7k2-"), Kind::Malformed, 0},
      {std::string("-42"), Kind::Malformed, 0},
      {std::string("r7k2-4 2"), Kind::Malformed, 0},
      {std::string("R7K2-42"), Kind::Malformed, 0},
      {std::string("r7k2-99999999999999999999"), Kind::Malformed, 0},
      {std::string("x"), Kind::Malformed, 0},
      {std::string("-1"), Kind::Malformed, 0},
  };
  for (const auto& entry : cases) {
    const std::optional<ResumePoint> point = parseEventId(entry.header, kRun);
    ASSERT_EQ(point.has_value(), entry.kind.has_value()) << entry.header.value_or("none");
    if (!point) continue;
    EXPECT_EQ(point->kind, *entry.kind) << *entry.header;
    EXPECT_EQ(point->number, entry.number) << *entry.header;
    EXPECT_EQ(point->given, *entry.header);
  }
  // A foreign id comes back in the gap event: bounded, and valid UTF-8.
  const std::optional<ResumePoint> odd = parseEventId(std::string(100, '\xff'), kRun);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->kind, Kind::Malformed);
  EXPECT_LE(odd->given.size(), 64u * 3);
  EXPECT_EQ(odd->given.find('\xff'), std::string::npos);
}

// Ids from another run are never replayed, however far this run's numbers have come.
TEST(EventHistory, OnlyThisRunsIdsAreReplayed) {
  const EventHistory history = filled(100, 4);  // ids 1 to 10; a's lines 1 to 4
  const struct {
    std::string header;
    std::string scale;  // "" for the stream of all scales
    bool gap;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {"r7k2-7", "", false, {8, 9, 10}},
      {"q0zz-7", "", true, {}},
      {"7", "", true, {}},
      {"not an id", "", true, {}},
      {"r7k2-4", "a", false, {8, 10}},
      {"q0zz-2", "a", true, {}},
      {"2", "a", true, {}},
  };
  for (const auto& entry : cases) {
    const Replay replay = history.since(*parseEventId(entry.header, kRun), entry.scale, 4);
    EXPECT_EQ(replay.gap, entry.gap) << entry.header;
    EXPECT_EQ(ids(replay), entry.ids) << entry.header;
    EXPECT_EQ(replay.why.empty(), !entry.gap) << entry.header;
  }
}

TEST(EventHistory, EachRunHasItsOwnId) {
  const std::string first = newRunId();
  const std::string second = newRunId();
  EXPECT_NE(first, second);
  for (const std::string& run : {first, second}) {
    const std::optional<ResumePoint> point = parseEventId(eventIdText(run, 12), run);
    ASSERT_TRUE(point) << run;
    EXPECT_EQ(point->kind, ResumePoint::Kind::ThisRun) << run;
    EXPECT_EQ(point->number, 12u);
  }
  EXPECT_EQ(parseEventId(eventIdText(first, 12), second)->kind, ResumePoint::Kind::OtherRun);
}

}  // namespace
}  // namespace pondrix::serve
