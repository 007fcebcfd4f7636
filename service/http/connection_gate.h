// Which connections the server keeps when it is crowded, so that idle or
// dribbling connections cannot lock the tills out.
//
// A connection is idle while it waits for a request: its first one (it has
// proven nothing yet) or the next one on a kept-alive connection. Idle
// connections from one address may hold at most perAddress slots, and idle
// first-timers together never take the slots kept for connections that are
// busy (answering, streaming, waiting for a stable weight). When a new
// connection needs a slot, the oldest idle one makes room (a first-timer
// before a kept-alive one); a new connection is refused only when every
// slot is busy. So a flood of silent connections evicts itself, and a
// client that sends its request at once is served.
//
// Thread safety: none; the server holds a lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pondrix::serve {

class ConnectionGate {
 public:
  struct Limits {
    std::size_t connections = 512;  // all together
    std::size_t perAddress = 64;    // idle ones from one address
    std::size_t reserved = 128;     // never taken by connections yet to send a request
  };
  using Id = std::uint64_t;

  struct Admission {
    std::optional<Id> id;     // none: refused, every slot is busy
    std::vector<Id> evicted;  // to be closed now to make room
  };

  explicit ConnectionGate(Limits limits) : limits_(limits) {}

  Admission admit(const std::string& address);
  // A request arrived on it: it is busy until idle or leave.
  void busy(Id id);
  // Answered and kept alive: it waits for its next request.
  void idle(Id id);
  // Closed (an evicted one is gone already; that is fine).
  void leave(Id id);
  std::size_t size() const { return entries_.size(); }

 private:
  enum class Phase { First, Next, Busy };
  struct Entry {
    std::string address;
    Phase phase = Phase::First;
  };
  using Entries = std::map<Id, Entry>;  // by id: the oldest first

  std::size_t count(Phase phase, const std::string* address) const;
  std::optional<Id> oldest(Phase phase, const std::string* address) const;
  void evict(Id id, Admission& admission);

  const Limits limits_;
  Entries entries_;
  Id next_ = 1;
};

}  // namespace pondrix::serve
