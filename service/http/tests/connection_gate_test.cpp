// Who keeps a slot when the server is crowded: no sockets, every step exact.
#include "service/http/connection_gate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pondrix::serve {
namespace {

constexpr const char* kFlooder = "10.0.0.66";
constexpr const char* kTill = "10.0.0.7";

bool has(const std::vector<ConnectionGate::Id>& ids, ConnectionGate::Id id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(ConnectionGate, SilentConnectionsFromOneAddressEvictTheirOwnOldest) {
  ConnectionGate gate({16, 4, 4});
  std::vector<ConnectionGate::Id> flood;
  for (int i = 0; i < 4; ++i) flood.push_back(*gate.admit(kFlooder).id);
  const ConnectionGate::Admission fifth = gate.admit(kFlooder);
  ASSERT_TRUE(fifth.id);
  EXPECT_EQ(fifth.evicted, std::vector<ConnectionGate::Id>{flood[0]});
  // Another address is not touched by it.
  const ConnectionGate::Admission till = gate.admit(kTill);
  ASSERT_TRUE(till.id);
  EXPECT_TRUE(till.evicted.empty());
  EXPECT_EQ(gate.size(), 5u);
}

TEST(ConnectionGate, FirstTimersNeverTakeTheReservedSlotsAndGoBeforeKeptAliveOnes) {
  ConnectionGate gate({8, 100, 3});
  std::vector<ConnectionGate::Id> first;
  for (int i = 0; i < 5; ++i) first.push_back(*gate.admit("10.0.0." + std::to_string(i)).id);
  // Five first-timers fill the unreserved slots: a sixth pushes out the oldest.
  const ConnectionGate::Admission sixth = gate.admit("10.0.1.1");
  ASSERT_TRUE(sixth.id);
  EXPECT_EQ(sixth.evicted, std::vector<ConnectionGate::Id>{first[0]});
  // Those that sent a request are busy and keep their slots; kept-alive
  // idle ones go only when no first-timer can.
  for (std::size_t i = 1; i < first.size(); ++i) gate.busy(first[i]);
  gate.idle(first[1]);
  std::vector<ConnectionGate::Id> evicted;
  for (int i = 0; i < 6; ++i) {
    const ConnectionGate::Admission next = gate.admit("10.0.2." + std::to_string(i));
    ASSERT_TRUE(next.id) << i;
    evicted.insert(evicted.end(), next.evicted.begin(), next.evicted.end());
  }
  for (std::size_t i = 2; i < first.size(); ++i) EXPECT_FALSE(has(evicted, first[i])) << i;
  EXPECT_TRUE(has(evicted, sixth.id.value()));
  EXPECT_LE(gate.size(), 8u);
}

TEST(ConnectionGate, ANewConnectionIsRefusedOnlyWhenEverySlotIsBusy) {
  ConnectionGate gate({3, 3, 1});
  std::vector<ConnectionGate::Id> ids;
  for (int i = 0; i < 2; ++i) ids.push_back(*gate.admit(kTill).id);
  for (const ConnectionGate::Id id : ids) gate.busy(id);
  ids.push_back(*gate.admit(kTill).id);
  gate.busy(ids.back());
  const ConnectionGate::Admission refused = gate.admit(kTill);
  EXPECT_FALSE(refused.id);
  EXPECT_TRUE(refused.evicted.empty());
  gate.leave(ids[0]);
  EXPECT_TRUE(gate.admit(kTill).id);
  // Leaving twice (an evicted connection closing later) changes nothing.
  gate.leave(ids[0]);
  EXPECT_EQ(gate.size(), 3u);
}

}  // namespace
}  // namespace pondrix::serve
