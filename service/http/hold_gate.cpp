/*
 * Counts held connections by kind and by client address, and hands out a move-only Slot for each
 * one admitted. Acquiring checks the limits and raises the counts under one lock, so two callers
 * cannot both take the last place; releasing or destroying the Slot takes the same lock and lowers
 * them. The limit check itself does not lock and relies on its caller holding the mutex.
 */
#include "service/http/hold_gate.h"

namespace pondrix::serve {
namespace {

std::size_t fromAddress(const std::map<std::string, std::size_t>& counts, const std::string& address) {
  const auto found = counts.find(address);
  return found == counts.end() ? 0 : found->second;
}

}  // namespace

HoldGate::Slot::Slot(Slot&& other) noexcept
    : gate_(other.gate_), kind_(other.kind_), address_(std::move(other.address_)) {
  // The emptied source no longer gives the place back when it is destroyed.
  other.gate_ = nullptr;
}

HoldGate::Slot& HoldGate::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // The place held so far is returned first, or its count would stay raised for good.
    release();
    gate_ = other.gate_;
    kind_ = other.kind_;
    address_ = std::move(other.address_);
    other.gate_ = nullptr;
  }
  return *this;
}

void HoldGate::Slot::release() {
  if (!gate_) return;
  HoldGate* gate = gate_;
  // Cleared before the call, so a second release, or the destructor after one, does nothing.
  gate_ = nullptr;
  gate->release(kind_, address_);
}

std::optional<HoldGate::Refusal> HoldGate::refusal(Kind kind, const std::string& address) const {
  const bool stream = kind == Kind::Stream;
  const Count& count = stream ? streams_ : waits_;
  const PerKind& limits = limitsOf(kind);
  const std::string what = stream ? "event streams" : "waits";
  if (count.all >= limits.total) {
    if (stream) {
      return Refusal{"too_many_streams", "The service has its " + std::to_string(limits.total) +
                                             " event streams open; close one or raise --max-streams."};
    }
    return Refusal{"too_many_waits", "The service is holding its " + std::to_string(limits.total) +
                                         " waits for a stable weight or a confirmation; try again once "
                                         "one has ended."};
  }
  // With the default of 32 waits per address, a client holding 31 gets one more and a client
  // holding 32 is refused.
  if (fromAddress(count.byAddress, address) >= limits.perAddress) {
    return Refusal{"too_many_held", "This client (" + address + ") holds " +
                                        std::to_string(limits.perAddress) + " " + what +
                                        " already, the most one address may; end one before "
                                        "starting another."};
  }
  // The defaults for each kind add up to 64 + 128 = 192, under the common 384, so this bound
  // matters only when they are raised.
  if (streams_.all + waits_.all >= limits_.total) {
    return Refusal{"too_many_held", "The service holds " + std::to_string(limits_.total) +
                                        " streams and waits, all it keeps for them; try again once one has "
                                        "ended."};
  }
  return std::nullopt;
}

std::variant<HoldGate::Slot, HoldGate::Refusal> HoldGate::acquire(Kind kind, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::optional<Refusal> refused = refusal(kind, address)) return std::move(*refused);
  Count& count = countOf(kind);
  ++count.all;
  ++count.byAddress[address];
  return Slot(this, kind, address);
}

void HoldGate::release(Kind kind, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  Count& count = countOf(kind);
  --count.all;
  const auto found = count.byAddress.find(address);
  // An address that holds nothing is removed, so the map does not grow with every client ever
  // seen.
  if (found != count.byAddress.end() && --found->second == 0) count.byAddress.erase(found);
}

std::size_t HoldGate::held(Kind kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kind == Kind::Stream ? streams_.all : waits_.all;
}

}  // namespace pondrix::serve
