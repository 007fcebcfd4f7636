/*
 * Connects each scale's source with the clients. An event arrives through the listener set in add,
 * goes through dispatch to the subscribed slots and then marks the scale's confirmations due.
 * Commands and sales take the other way: the hub looks up the source, calls it and reports to the
 * matching log. mutex_ guards the list of entries, each entry's mutex its slots, and each slot's
 * mutex the running call; the first two are not held while a listener runs, so it can look up
 * scales or cancel.
 */
#include "service/scales/scale_hub.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "service/scales/fault_log.h"

namespace pondrix::serve {

// One listener. Its mutex is held while it runs, so cancel waits for a
// call in progress; the thread running it is kept so that the listener
// may cancel itself without waiting for its own call.
struct ScaleHub::Subscription::Slot {
  explicit Slot(Listener callback) : listener(std::move(callback)) {}
  std::mutex mutex;
  Listener listener;
  bool active = true;
  std::atomic<std::thread::id> running{};
};

// Shared by the hub and its subscriptions, so a subscription can still lock the entry in cancel
// after the hub is gone.
struct ScaleHub::Subscription::Entry {
  Entry(std::string scaleName, std::unique_ptr<ScaleSource> scaleSource)
      : name(std::move(scaleName)), source(std::move(scaleSource)) {}
  const std::string name;
  const std::unique_ptr<ScaleSource> source;
  std::mutex mutex;  // slots
  std::vector<std::shared_ptr<Slot>> slots;
  std::atomic<std::uint64_t> reconnects{0};
};

ScaleHub::Subscription& ScaleHub::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The old slots must be cancelled first: each entry holds them too, so dropping ours alone
    // would leave the listener being called.
    cancel();
    slots_ = std::move(other.slots_);
  }
  return *this;
}

void ScaleHub::Subscription::cancel() {
  for (auto& [entry, slot] : slots_) {
    {
      std::lock_guard<std::mutex> entryLock(entry->mutex);
      // Stops later events; a dispatch that already copied the list is stopped by active below.
      entry->slots.erase(std::remove(entry->slots.begin(), entry->slots.end(), slot), entry->slots.end());
    }
    if (slot->running.load() == std::this_thread::get_id()) {
      slot->active = false;  // our own call holds the slot's mutex
      continue;
    }
    std::lock_guard<std::mutex> slotLock(slot->mutex);
    slot->active = false;
  }
  slots_.clear();
}

ScaleHub::~ScaleHub() {
  confirmations_.stop();  // it asks the sources, which go below
  std::vector<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock and worked on without it, since a subscriber still running may need
    // mutex_ for find.
    entries.swap(entries_);
  }
  for (const std::shared_ptr<Entry>& scale : entries) scale->source->setListener({});
}

void ScaleHub::add(const std::string& name, std::unique_ptr<ScaleSource> source) {
  if (name.empty()) throw std::invalid_argument("A scale needs a name.");
  if (!source) throw std::invalid_argument("Scale '" + name + "' has no source.");
  auto scale = std::make_shared<Entry>(name, std::move(source));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto same = [&name](const std::shared_ptr<Entry>& other) { return other->name == name; };
    // Checked and added under one lock, so two calls with the same name cannot both succeed.
    if (std::any_of(entries_.begin(), entries_.end(), same)) {
      throw std::invalid_argument("Scale name '" + name + "' is given twice.");
    }
    entries_.push_back(scale);
  }
  // The entry outlives its source's listener: the destructor clears the
  // listener before the last reference goes.
  Entry* raw = scale.get();
  // raw, not the shared pointer: the entry owns the source, and a listener owning the entry would
  // keep both alive.
  raw->source->setListener([this, raw](const ScaleEvent& event) { dispatchAndWatch(*raw, event); });
}

void ScaleHub::dispatchAndWatch(Entry& entry, const ScaleEvent& event) {
  dispatch(entry, event);
  confirmations_.scaleEvent(entry.name);
}

std::vector<std::string> ScaleHub::names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  result.reserve(entries_.size());
  for (const std::shared_ptr<Entry>& scale : entries_) result.push_back(scale->name);
  return result;
}

std::shared_ptr<ScaleHub::Entry> ScaleHub::entry(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<Entry>& scale : entries_) {
    if (scale->name == name) return scale;
  }
  return nullptr;
}

ScaleSource* ScaleHub::find(const std::string& name) const {
  const std::shared_ptr<Entry> scale = entry(name);
  return scale ? scale->source.get() : nullptr;
}

int ScaleHub::send(const std::string& name, Command command, double value) {
  ScaleSource* source = find(name);
  if (!source) return PONDRIX_ERR_CLOSED;
  const int result = source->send(command, value);
  // Refused commands are reported too, with their result.
  commands_.report(name, command, value, result, source->read());
  return result;
}

SaleResult ScaleHub::takeSale(const std::string& name) {
  ScaleSource* source = find(name);
  if (!source) return SaleResult{};
  SaleResult result = source->takeSale();
  if (result.error == PONDRIX_OK) sales_.report(name, result.reading);
  return result;
}

std::uint64_t ScaleHub::sendConfirmed(const std::string& name, Command command, double value,
                                      std::chrono::milliseconds within, ConfirmationWatcher::Done done) {
  ScaleSource* source = find(name);
  if (!source) {
    done(CommandResult{PONDRIX_ERR_CLOSED, PONDRIX_OUTCOME_REFUSED, Reading{}, ""});
    return 0;
  }
  std::uint64_t ticket = 0;
  const int result = source->sendTicketed(command, value, ticket);
  commands_.report(name, command, value, result, source->read());
  // Without a ticket there is no outcome to wait for, so the send's result is final.
  if (ticket == 0) {
    done(CommandResult{result, PONDRIX_OUTCOME_REFUSED, source->read(), ""});
    return 0;
  }
  return confirmations_.watch(name, ticket, within, std::move(done));
}

std::optional<ScaleCounters> ScaleHub::counters(const std::string& name) const {
  const std::shared_ptr<Entry> scale = entry(name);
  if (!scale) return std::nullopt;
  const Reading now = scale->source->read();
  ScaleCounters result;
  result.linesDecoded = now.sequence;
  result.state = now.state;
  result.reconnects = scale->reconnects.load();
  std::lock_guard<std::mutex> lock(scale->mutex);
  result.subscribers = scale->slots.size();
  return result;
}

ScaleHub::Subscription ScaleHub::subscribe(const std::string& scale, Listener listener) {
  std::vector<std::shared_ptr<Entry>> targets;
  if (scale.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy of the list as it is now; scales added later are not joined.
    targets = entries_;
  } else if (std::shared_ptr<Entry> one = entry(scale)) {
    targets.push_back(std::move(one));
  } else {
    throw std::invalid_argument("There is no scale named '" + scale + "'.");
  }
  // One slot serves all targets: with three scales the subscription holds three pairs, and the
  // shared mutex keeps the listener from running on two reader threads at once.
  auto slot = std::make_shared<Subscription::Slot>(std::move(listener));
  Subscription subscription;
  for (const std::shared_ptr<Entry>& target : targets) {
    {
      std::lock_guard<std::mutex> lock(target->mutex);
      target->slots.push_back(slot);
    }
    subscription.slots_.emplace_back(target, slot);
  }
  return subscription;
}

void ScaleHub::dispatch(Entry& scale, const ScaleEvent& event) {
  // Disconnected to Connecting adds one; Disconnected to Closed adds none, as the scale is not
  // coming back.
  if (event.kind == EventKind::State && event.previous == ScaleState::Disconnected &&
      event.snapshot.state != ScaleState::Closed) {
    ++scale.reconnects;
  }
  std::vector<std::shared_ptr<Subscription::Slot>> slots;
  {
    std::lock_guard<std::mutex> lock(scale.mutex);
    // Copied so the listeners run without the entry's mutex, which cancel takes, and so a slot
    // that cancels itself lives until its call ends.
    slots = scale.slots;
  }
  for (const std::shared_ptr<Subscription::Slot>& slot : slots) {
    std::lock_guard<std::mutex> slotLock(slot->mutex);
    if (!slot->active) continue;
    slot->running = std::this_thread::get_id();
    try {
      slot->listener(scale.name, event);
    } catch (...) {
      // A failing subscriber must not stop the scale's reader or the others.
      reportFault("a subscriber to scale '" + scale.name + "'", currentFault());
    }
    // Cleared so that a later cancel on this thread, outside the call, takes the normal path.
    slot->running = std::thread::id();
  }
}

}  // namespace pondrix::serve
