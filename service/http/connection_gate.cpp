/*
 * Keeps a table of connections by phase and decides which idle ones give way to a newcomer. admit
 * applies the address limit, then the first-timer limit, then the total, erasing victims as it
 * goes so that later checks see the freed slots. The caller closes the evicted ids; later calls
 * for them find nothing and do nothing.
 */
#include "service/http/connection_gate.h"

#include <algorithm>

namespace pondrix::serve {

std::size_t ConnectionGate::count(Phase phase, const std::string* address) const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
    return entry.second.phase == phase && (!address || entry.second.address == *address);
  }));
}

std::optional<ConnectionGate::Id> ConnectionGate::oldest(Phase phase, const std::string* address) const {
  // Ids only rise, so the first match is the one admitted earliest, not the one idle longest.
  for (const auto& [id, entry] : entries_) {
    if (entry.phase == phase && (!address || entry.address == *address)) return id;
  }
  return std::nullopt;
}

void ConnectionGate::evict(Id id, Admission& admission) {
  entries_.erase(id);
  admission.evicted.push_back(id);
}

ConnectionGate::Admission ConnectionGate::admit(const std::string& address) {
  Admission admission;
  const std::size_t idleFromAddress = count(Phase::First, &address) + count(Phase::Next, &address);
  if (idleFromAddress >= limits_.perAddress) {
    std::optional<Id> victim = oldest(Phase::First, &address);
    if (!victim) victim = oldest(Phase::Next, &address);
    if (victim) evict(*victim, admission);
  }
  // With 512 connections and 128 reserved, first-timers get 384 slots. The inner min leaves them
  // one even if reserved is 600.
  const std::size_t firstLimit = limits_.connections - std::min(limits_.reserved, limits_.connections - 1);
  if (count(Phase::First, nullptr) >= firstLimit) {
    if (const std::optional<Id> victim = oldest(Phase::First, nullptr)) evict(*victim, admission);
  }
  if (entries_.size() >= limits_.connections) {
    std::optional<Id> victim = oldest(Phase::First, nullptr);
    if (!victim) victim = oldest(Phase::Next, nullptr);
    if (!victim) return admission;
    evict(*victim, admission);
  }
  admission.id = next_++;
  entries_.emplace(*admission.id, Entry{address, Phase::First});
  return admission;
}

void ConnectionGate::busy(Id id) {
  const auto found = entries_.find(id);
  if (found != entries_.end()) found->second.phase = Phase::Busy;
}

void ConnectionGate::idle(Id id) {
  const auto found = entries_.find(id);
  if (found != entries_.end()) found->second.phase = Phase::Next;
}

void ConnectionGate::leave(Id id) { entries_.erase(id); }

}  // namespace pondrix::serve
