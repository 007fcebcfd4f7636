// The scales a service serves, by name, and the fan-out of their events.
//
// The hub owns each scale's source. Every reading and state change of a
// scale reaches every subscriber of that scale, in order, on the scale's
// reader thread; the HTTP streams and any other publisher (MQTT, say)
// subscribe here rather than to the sessions themselves.
//
// Thread safety: every member may be called from any thread. A listener
// runs on the reader thread of the scale whose event it gets, one event at
// a time per scale; it must only hand the event on (copy it into a queue,
// post it to an I/O loop) and never block, since the scale's next line
// waits for it. A listener may cancel its own subscription.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/scales/command_log.h"
#include "service/scales/confirmation_watcher.h"
#include "service/scales/sale_log.h"
#include "service/scales/scale_source.h"

namespace pondrix::serve {

struct ScaleCounters {
  std::uint64_t linesDecoded = 0;
  std::uint64_t reconnects = 0;  // returns from disconnected
  ScaleState state = ScaleState::Connecting;
  std::size_t subscribers = 0;
};

class ScaleHub {
 public:
  using Listener = std::function<void(const std::string& scale, const ScaleEvent& event)>;

  // Ends one subscription when it goes (or on cancel); once cancel has
  // returned the listener is not running and never runs again.
  class Subscription {
   public:
    Subscription() = default;
    ~Subscription() { cancel(); }
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    void cancel();

   private:
    friend class ScaleHub;
    struct Slot;
    struct Entry;
    std::vector<std::pair<std::shared_ptr<Entry>, std::shared_ptr<Slot>>> slots_;
  };

  ScaleHub() = default;
  // Stops every scale's events, then closes the scales.
  ~ScaleHub();
  ScaleHub(const ScaleHub&) = delete;
  ScaleHub& operator=(const ScaleHub&) = delete;

  // Adds a scale; std::invalid_argument when the name is taken or empty.
  void add(const std::string& name, std::unique_ptr<ScaleSource> source);

  // The names in the order they were added.
  std::vector<std::string> names() const;
  // The scale's source, valid as long as the hub; nullptr when unknown.
  ScaleSource* find(const std::string& name) const;
  std::optional<ScaleCounters> counters(const std::string& name) const;

  // Sends a command to a scale, from whichever client, and reports it to
  // the command log with the reading after it; PONDRIX_ERR_CLOSED for an
  // unknown name. Returns a pondrix_error.
  int send(const std::string& name, Command command, double value);
  // Sends as send does, then hands done the command's own outcome once, at
  // the latest within later, on the hub's confirmation thread (done must
  // only hand it on). A refusal goes to done at once, on this thread.
  // Returns an id for cancelConfirmation, 0 when done was already called.
  std::uint64_t sendConfirmed(const std::string& name, Command command, double value,
                              std::chrono::milliseconds within, ConfirmationWatcher::Done done);
  // Once it returns, that done is not running and never will.
  void cancelConfirmation(std::uint64_t id) { confirmations_.cancel(id); }
  // Every command sent through send.
  CommandLog& commands() { return commands_; }
  // Takes the sale on a scale (ScaleSource::takeSale) and reports a sale
  // taken to the sale log; PONDRIX_ERR_CLOSED for an unknown name.
  SaleResult takeSale(const std::string& name);
  SaleLog& sales() { return sales_; }

  // Listens to one scale, or to every scale with an empty name;
  // std::invalid_argument for an unknown name.
  Subscription subscribe(const std::string& scale, Listener listener);

 private:
  using Entry = Subscription::Entry;
  std::shared_ptr<Entry> entry(const std::string& name) const;
  static void dispatch(Entry& entry, const ScaleEvent& event);
  void dispatchAndWatch(Entry& entry, const ScaleEvent& event);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  CommandLog commands_;
  SaleLog sales_;
  ConfirmationWatcher confirmations_{[this](const std::string& name) { return find(name); }};
};

}  // namespace pondrix::serve
