// How many streams and waits each client and all of them may hold: no
// sockets, every step exact.
#include "service/http/hold_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace pondrix::serve {
namespace {

using Kind = HoldGate::Kind;

constexpr const char* kHolder = "10.0.0.66";
constexpr const char* kTillPeer = "10.0.0.7";

// Gives the refusal's error code, or "" when a slot was granted. That slot lives in the by-value
// parameter and is freed when the call ends, so asking leaves the counts as they were.
std::string refusedWith(std::variant<HoldGate::Slot, HoldGate::Refusal> result) {
  const auto* refusal = std::get_if<HoldGate::Refusal>(&result);
  if (!refusal) return "";
  EXPECT_EQ(refusal->reason.back(), '.') << refusal->reason;
  return refusal->error;
}

// The slots count as held only while the returned vector lives, so a caller must keep it. A
// refusal fails the test but not the loop, so the vector can be shorter than count.
std::vector<HoldGate::Slot> take(HoldGate& gate, Kind kind, const std::string& address, int count) {
  std::vector<HoldGate::Slot> slots;
  for (int i = 0; i < count; ++i) {
    auto result = gate.acquire(kind, address);
    EXPECT_TRUE(std::holds_alternative<HoldGate::Slot>(result)) << address << " " << i;
    if (auto* slot = std::get_if<HoldGate::Slot>(&result)) slots.push_back(std::move(*slot));
  }
  return slots;
}

TEST(HoldGate, OneClientHoldsItsShareAndTheOthersStillGetTheirs) {
  // Each pair is a kind's total and its share per address, streams first, then waits; the last
  // number caps both kinds together.
  HoldGate gate({{8, 8}, {10, 4}, 100});
  const std::vector<HoldGate::Slot> holder = take(gate, Kind::Wait, kHolder, 4);
  // The fifth wait is over the address's share of 4, though only 4 of the 10 waits in total are
  // taken.
  EXPECT_EQ(refusedWith(gate.acquire(Kind::Wait, kHolder)), "too_many_held");
  const std::vector<HoldGate::Slot> till = take(gate, Kind::Wait, kTillPeer, 4);
  EXPECT_EQ(gate.held(Kind::Wait), 8u);
  // Streams are counted apart from waits.
  const std::vector<HoldGate::Slot> streams = take(gate, Kind::Stream, kHolder, 2);
  EXPECT_EQ(gate.held(Kind::Stream), 2u);
}

TEST(HoldGate, EachKindAndAllTogetherHaveATotal) {
  const struct {
    HoldGate::Limits limits;
    Kind kind;
    // One slot per address keeps every address within its share, so only a total can refuse. In
    // the last case 5 waits are under their own 10 but reach the combined 5.
    int taken;  // from as many addresses
    const char* error;
  } cases[] = {
      {{{3, 3}, {10, 10}, 100}, Kind::Stream, 3, "too_many_streams"},
      {{{10, 10}, {3, 3}, 100}, Kind::Wait, 3, "too_many_waits"},
      {{{10, 10}, {10, 10}, 5}, Kind::Wait, 5, "too_many_held"},
  };
  for (const auto& entry : cases) {
    HoldGate gate(entry.limits);
    std::vector<HoldGate::Slot> slots;
    for (int i = 0; i < entry.taken; ++i) {
      std::vector<HoldGate::Slot> one = take(gate, entry.kind, "10.0.1." + std::to_string(i), 1);
      // Moved out, because a slot left in the temporary vector would be freed at the end of this
      // round.
      for (HoldGate::Slot& slot : one) slots.push_back(std::move(slot));
    }
    EXPECT_EQ(refusedWith(gate.acquire(entry.kind, "10.0.2.1")), entry.error) << entry.error;
  }
}

TEST(HoldGate, ASlotIsFreeTheMomentItGoes) {
  HoldGate gate({{8, 8}, {10, 2}, 100});
  std::vector<HoldGate::Slot> holder = take(gate, Kind::Wait, kHolder, 2);
  EXPECT_EQ(refusedWith(gate.acquire(Kind::Wait, kHolder)), "too_many_held");
  holder[0].release();
  EXPECT_FALSE(holder[0].held());
  holder[0].release();  // twice is once
  EXPECT_EQ(gate.held(Kind::Wait), 1u);
  HoldGate::Slot moved = std::move(holder[1]);
  EXPECT_EQ(gate.held(Kind::Wait), 1u);
  // Destroys only a released slot and a moved-from one; neither may lower the count a second time.
  holder.clear();
  EXPECT_EQ(gate.held(Kind::Wait), 1u);
  { const HoldGate::Slot gone = std::move(moved); }
  EXPECT_EQ(gate.held(Kind::Wait), 0u);
  EXPECT_EQ(take(gate, Kind::Wait, kHolder, 2).size(), 2u);
}

}  // namespace
}  // namespace pondrix::serve
