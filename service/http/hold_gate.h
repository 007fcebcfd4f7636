// Held connections: event streams, and waits for a stable weight or for a
// command's confirmation, which keep their connection for seconds or for
// as long as the client stays. Each kind is limited in total and per
// client address, and all of them together never take more than `total`
// slots, which the server keeps below the connection gate's size, so that
// a client holding what it may still leaves room for a new client's
// request. A slot is free again the moment its Slot goes.
//
// Thread safety: every call may come from any thread; one lock guards it.
// A Slot may be released on any thread; the gate must outlive it.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace pondrix::serve {

class HoldGate {
 public:
  enum class Kind { Stream, Wait };

  struct PerKind {
    std::size_t total = 0;
    std::size_t perAddress = 0;
  };
  struct Limits {
    PerKind streams{64, 64};
    PerKind waits{128, 32};
    std::size_t total = 384;  // streams and waits together
  };

  // Why a hold was refused: an error word and one sentence saying what to do.
  struct Refusal {
    std::string error;
    std::string reason;
  };

  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }
    void release();
    bool held() const { return gate_ != nullptr; }

   private:
    friend class HoldGate;
    Slot(HoldGate* gate, Kind kind, std::string address)
        : gate_(gate), kind_(kind), address_(std::move(address)) {}
    HoldGate* gate_ = nullptr;
    Kind kind_ = Kind::Wait;
    std::string address_;
  };

  explicit HoldGate(Limits limits) : limits_(limits) {}
  HoldGate(const HoldGate&) = delete;
  HoldGate& operator=(const HoldGate&) = delete;

  std::variant<Slot, Refusal> acquire(Kind kind, const std::string& address);
  // Held now, of one kind.
  std::size_t held(Kind kind) const;

 private:
  struct Count {
    std::size_t all = 0;
    std::map<std::string, std::size_t> byAddress;
  };
  const PerKind& limitsOf(Kind kind) const { return kind == Kind::Stream ? limits_.streams : limits_.waits; }
  Count& countOf(Kind kind) { return kind == Kind::Stream ? streams_ : waits_; }
  std::optional<Refusal> refusal(Kind kind, const std::string& address) const;
  void release(Kind kind, const std::string& address);

  const Limits limits_;
  mutable std::mutex mutex_;
  Count streams_;
  Count waits_;
};

}  // namespace pondrix::serve
