/*
 * Plays a scale from a script: one current reading, the commands received and an outcome for each
 * accepted command. One mutex guards that data and a second guards the listener. Methods that
 * raise an event change the data and copy the snapshot under the first, release it, and only then
 * call the listener, so a listener can call read or send without a deadlock.
 */
#include "service/scales/tests/fake_scale.h"

#include <cstdio>

#include "pondrix_session.h"

namespace pondrix::serve::test {
namespace {
// Used only inside outcomes_; outcomeOf reports it as not confirmed.
constexpr int kPending = -1;
}  // namespace

void FakeScale::line(double net, bool stable, const std::string& unit) {
  ScaleEvent stateEvent;
  ScaleEvent reading;
  bool turnedLive = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared before the state is overwritten. A first line from Connecting gives a state event
    // and then a reading event, both with the same snapshot and sequence number.
    turnedLive = now_.state != ScaleState::Live;
    stateEvent.previous = now_.state;
    now_.state = ScaleState::Live;
    now_.hasWeight = true;
    now_.net = net;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", now_.decimals, net);
    now_.netText = text;
    now_.unit = unit;
    now_.stable = stable;
    now_.zero = net == 0;
    ++now_.sequence;
    now_.ageMs = 0;
    stateEvent.kind = EventKind::State;
    stateEvent.snapshot = now_;
    reading.snapshot = now_;
  }
  changed_.notify_all();
  if (turnedLive) emit(stateEvent);
  emit(reading);
}

void FakeScale::state(ScaleState next) {
  ScaleEvent event;
  event.kind = EventKind::State;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    event.previous = now_.state;
    now_.state = next;
    // A weight cannot count as stable once the scale is no longer live. The sequence stays as it
    // is, because no line arrived.
    if (next != ScaleState::Live) now_.stable = false;
    event.snapshot = now_;
  }
  changed_.notify_all();
  emit(event);
}

void FakeScale::show(const Reading& reading) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces everything, the sequence included, so the next line counts on from the number given
    // here.
    now_ = reading;
  }
  changed_.notify_all();
}

void FakeScale::confirmEveryCommand() {
  std::lock_guard<std::mutex> lock(mutex_);
  confirmAtOnce_ = true;
}

std::vector<std::pair<Command, double>> FakeScale::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

void FakeScale::failCommands(int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  commandResult_ = error;
}

Reading FakeScale::read() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void FakeScale::confirmLastCommand() {
  ScaleEvent reading;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the newest command can still be pending, as send settles the one before it. With
    // nothing pending the outcomes stay unchanged, but the event still goes out.
    if (!outcomes_.empty() && outcomes_.back() == kPending) outcomes_.back() = PONDRIX_OUTCOME_CONFIRMED;
    reading.snapshot = now_;
  }
  changed_.notify_all();
  emit(reading);
}

int FakeScale::sendTicketed(Command command, double value, std::uint64_t& ticket) {
  // send takes the mutex itself, so it must be called before the lock below.
  const int result = send(command, value);
  std::lock_guard<std::mutex> lock(mutex_);
  // Tickets count from 1, leaving 0 for a refused command: the first accepted command gets 1 and
  // its outcome is at index 0.
  ticket = result == PONDRIX_OK ? outcomes_.size() : 0;
  return result;
}

CommandResult FakeScale::outcomeOf(std::uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  CommandResult result;
  result.reading = now_;
  const int outcome = ticket == 0 || ticket > outcomes_.size() ? kPending : outcomes_[ticket - 1];
  result.outcome = outcome == kPending ? PONDRIX_OUTCOME_NOT_CONFIRMED : outcome;
  if (outcome == PONDRIX_OUTCOME_CONFIRMED) return result;
  if (outcome == PONDRIX_OUTCOME_SUPERSEDED) {
    result.error = PONDRIX_ERR_SUPERSEDED;
    return result;
  }
  // A command still pending gets its error from the scale's present state; live and connecting
  // both give a timeout.
  switch (now_.state) {
    case ScaleState::Stale: result.error = PONDRIX_ERR_STALE; break;
    case ScaleState::Disconnected: result.error = PONDRIX_ERR_DISCONNECTED; break;
    case ScaleState::Closed: result.error = PONDRIX_ERR_CLOSED; break;
    default: result.error = PONDRIX_ERR_TIMEOUT; break;
  }
  return result;
}

int FakeScale::send(Command command, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the refusal check, so sent() also lists refused commands, while outcomes_
  // holds accepted ones only.
  sent_.emplace_back(command, value);
  if (commandResult_ != PONDRIX_OK) return commandResult_;
  if (!outcomes_.empty() && outcomes_.back() == kPending) outcomes_.back() = PONDRIX_OUTCOME_SUPERSEDED;
  outcomes_.push_back(confirmAtOnce_ ? PONDRIX_OUTCOME_CONFIRMED : kPending);
  changed_.notify_all();
  return PONDRIX_OK;
}

Identification FakeScale::identify(std::chrono::milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  Identification result;
  result.error = commandResult_;
  if (result.error == 0) result.code = "1234567";
  return result;
}

void FakeScale::setListener(Listener listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listener_ = std::move(listener);
}

void FakeScale::emit(const ScaleEvent& event) {
  // Held during the call so that setListener waits for it. A listener must not raise another event
  // on this fake or replace the listener from within the call.
  std::lock_guard<std::mutex> lock(listenerMutex_);
  if (listener_) listener_(event);
}

}  // namespace pondrix::serve::test
