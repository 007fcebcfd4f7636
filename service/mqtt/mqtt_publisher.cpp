/*
 * Connects the scale hub to the broker through one thread that opens the link, sends what the
 * outbox has due and waits for the socket or a wake-up. Hub callbacks put readings, events and
 * sales into the outbox and wake that thread. Incoming commands are checked in onMessage, run on
 * the command worker and answered through the outbox again. A lost link takes the outbox offline
 * and sets the time of the next attempt. The destructor stops the sources first and the thread
 * last.
 */
#include "service/mqtt/mqtt_publisher.h"

#include <cstdio>
#include <random>

#include "pondrix_session.h"
#include "service/scales/fault_log.h"

namespace pondrix::mqtt {
namespace {

constexpr int kQosAtLeastOnce = 1;
// Commands are taken at most once: a tare delivered twice would tare twice.
constexpr int kCommandQos = 0;
// The longest one turn waits, so the loop comes round about once a second even when nothing
// happens.
constexpr std::chrono::milliseconds kIdleWait{1000};
// Bounds how long a broker that has stopped answering can delay the end of the service.
constexpr std::chrono::seconds kGoodbyeWait{2};
constexpr std::size_t kMaxCommandName = 32;

// Wall-clock time, because it is compared with the sender's "time_ms"; waits and retries use the
// steady Clock, which a clock adjustment does not move.
std::int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void log(const std::string& line) { std::fprintf(stderr, "pondrix serve: MQTT %s\n", line.c_str()); }

std::chrono::milliseconds until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return std::chrono::milliseconds(0);
  // The cast cuts fractions off, so the added millisecond keeps the wait from ending early: 0.4 ms
  // would become 0 and the loop would spin until the time came. It becomes 1 ms instead.
  return std::chrono::duration_cast<std::chrono::milliseconds>(when - now) + std::chrono::milliseconds(1);
}

// Serves both as the link's will and as the goodbye in shutDown. Retained, so it replaces the
// online status for later subscribers too.
Message offlineMessage(const Topics& topics, const std::string& site) {
  return {topics.status(), statusPayload(site, false, {}), kQosAtLeastOnce, true};
}

}  // namespace

MqttPublisher::MqttPublisher(const MqttConfig& config, serve::ScaleHub& hub)
    : config_(config),
      hub_(hub),
      topics_(config.prefix),
      outbox_(topics_, config.readingRate),
      link_(config_, offlineMessage(topics_, config.site), *this),
      worker_(std::make_unique<CommandWorker>()) {
  // Done before the subscription, so that the first states already name the right protocol.
  for (const std::string& name : hub_.names()) {
    if (serve::ScaleSource* source = hub_.find(name)) outbox_.setProtocol(name, source->protocol());
  }
  // The listeners capture this, so the destructor has to take them away before the members go.
  hub_.commands().setListener([this](const std::string& scale, client::Command command, double value,
                                     int result, const serve::Reading& after) {
    outbox_.event(scale, commandEventPayload(scale, command, value, result, after));
    waiter_.wake();
  });
  hub_.sales().setListener([this](const std::string& scale, const serve::Reading& taken) {
    outbox_.event(scale, salePayload(scale, taken));
    waiter_.wake();
  });
  subscription_ = hub_.subscribe("", [this](const std::string& scale, const serve::ScaleEvent& event) {
    // Readings pass the change test and the rate limit; any other kind of event is queued as a
    // state.
    if (event.kind == serve::EventKind::Reading) {
      outbox_.reading(scale, event.snapshot, Clock::now());
    } else {
      outbox_.stateChange(scale, event);
    }
    waiter_.wake();
  });
  // Started last, when the outbox has its protocols and the hub's callbacks are in place.
  thread_ = std::thread([this] { run(); });
}

// The order matters: the hub's callbacks end first, then the worker, then late confirmations, and
// the thread is joined last, so nothing calls into the publisher after its members are gone.
MqttPublisher::~MqttPublisher() {
  subscription_.cancel();
  hub_.commands().setListener({});
  hub_.sales().setListener({});
  worker_.reset();  // lets a command in progress finish and queue its reply
  {
    // Waits for a confirmation that is just replying, since that callback holds the same mutex;
    // later ones find the null pointer.
    std::lock_guard<std::mutex> lock(replies_->mutex);
    replies_->publisher = nullptr;  // a confirmation still watched replies to no one
  }
  // Set before the wake-up: the other way round the loop could wake, see no stop and wait again.
  stopping_ = true;
  waiter_.wake();
  thread_.join();
}

// Leaves the user name and password out, as this text goes to the log.
std::string MqttPublisher::broker() const {
  return (config_.tls ? "mqtts://" : "mqtt://") + config_.host + ":" + std::to_string(config_.port);
}

std::chrono::milliseconds MqttPublisher::nextRetry() {
  // A fleet of services that lost one broker should not all come back at
  // the same instant: up to a fifth more, at random.
  static thread_local std::minstd_rand random(std::random_device{}());
  // With retry_ at 1000 ms the random part is 0 to 200 ms, so the delay is 1000 to 1200 ms, and
  // retry_ then doubles up to kLongestRetry. The random part comes on top of that limit.
  const std::chrono::milliseconds delay =
      retry_ + std::chrono::milliseconds(random() % (retry_.count() / 5 + 1));
  retry_ = std::min<std::chrono::milliseconds>(retry_ * 2, kLongestRetry);
  return delay;
}

void MqttPublisher::attempt(Clock::time_point now) {
  // An empty answer means the start did not fail; onConnected does the rest once the link is up.
  const std::string why = link_.start();
  if (why.empty()) return;
  onLost(why);
  nextAttempt_ = now + nextRetry();
}

// An exception leaving a thread's function would end the whole process, so both the loop and the
// goodbye catch everything and report it.
void MqttPublisher::run() {
  while (!stopping_) {
    try {
      turn();
    } catch (...) {
      // The loop is the publisher: it must outlive one bad message.
      serve::reportFault("the MQTT loop", serve::currentFault());
    }
  }
  try {
    shutDown();
  } catch (...) {
    serve::reportFault("the MQTT goodbye", serve::currentFault());
  }
}

void MqttPublisher::turn() {
  const Clock::time_point now = Clock::now();
  if (!link_.open() && now >= nextAttempt_) attempt(now);
  // The wait is the shortest of the next due message, the idle limit and, with the link closed,
  // the next attempt. A wake-up from another thread ends it sooner.
  std::chrono::milliseconds wait = std::min(flush(now), kIdleWait);
  if (!link_.open()) wait = std::min(wait, until(nextAttempt_, now));
  const Readiness ready = waiter_.wait(link_.socket(), link_.wantWrite(), wait);
  // A failed socket is handled as readable, so that step meets the error. step also runs after a
  // plain timeout, with both flags false.
  link_.step(ready.readable || ready.failed, ready.writable);
}

std::chrono::milliseconds MqttPublisher::flush(Clock::time_point now) {
  if (!link_.connected()) return kIdleWait;
  // The inner min keeps the unsigned subtraction from wrapping to a huge number when more than
  // kMaxOutstanding messages are under way; room is then 0.
  const std::size_t room = kMaxOutstanding - std::min(kMaxOutstanding, link_.outstanding());
  Clock::time_point nextDue;
  for (const Message& message : outbox_.take(now, room, nextDue)) link_.publish(message);
  return nextDue == Clock::time_point::max() ? kIdleWait : until(nextDue, now);
}

void MqttPublisher::shutDown() {
  // Without a connection there is no one to tell, and a goodbye message could not be sent.
  if (!link_.connected()) return;
  // A clean goodbye does not send the will, so the site says so itself.
  link_.publish(offlineMessage(topics_, config_.site));
  const Clock::time_point end = Clock::now() + kGoodbyeWait;
  // Ends when the broker has taken everything, the link is lost or the time is up. Waiting in
  // steps of 100 ms lets the loop notice the deadline on a silent socket.
  while (link_.connected() && link_.outstanding() > 0 && Clock::now() < end) {
    const Readiness ready = waiter_.wait(link_.socket(), link_.wantWrite(), std::chrono::milliseconds(100));
    link_.step(ready.readable || ready.failed, ready.writable);
  }
  link_.disconnect();
  link_.close("");
  log("disconnected from " + broker() + "; the site is offline");
}

void MqttPublisher::onConnected() {
  // Back to the short delay, so the next loss does not inherit the back-off of the last one.
  retry_ = kFirstRetry;
  // Lets the same failure be logged again if it returns after a working connection.
  lastFailure_.clear();
  log("connected to " + broker() + " as " + config_.clientId + "; topics under " + topics_.prefix() + "/");
  link_.subscribe(topics_.commandFilter(), kCommandQos);
  const std::vector<std::string> names = hub_.names();
  // Goes straight to the link and so ahead of anything still in the outbox.
  link_.publish({topics_.status(), statusPayload(config_.site, true, names), kQosAtLeastOnce, true});
  std::vector<std::pair<std::string, serve::Reading>> states;
  // Reads each scale anew, since the state kept while offline may be older than the present
  // weight.
  for (const std::string& name : names) {
    if (serve::ScaleSource* source = hub_.find(name)) states.emplace_back(name, source->read());
  }
  outbox_.setOnline(true);
  outbox_.republishStates(states);
}

void MqttPublisher::onLost(const std::string& why) {
  outbox_.setOnline(false);
  nextAttempt_ = Clock::now() + nextRetry();
  // The same failure every few seconds would flood the log; its first time
  // and each change are enough.
  if (why == lastFailure_) return;
  lastFailure_ = why;
  log("cannot reach " + broker() + (why.empty() ? "" : ": " + why) +
      "; retrying with back-off (readings are not queued meanwhile)");
}

// Checks run from the topic to the retain flag, the scale and the payload, and each refusal is
// answered on the command's reply topic. The command itself runs on the worker, so a slow scale
// does not hold up the connection.
void MqttPublisher::onMessage(const std::string& topic, const std::string& payload, bool retained) {
  const std::optional<CommandTopic> command = parseCommandTopic(topics_, topic);
  // Such topics get no reply at all. The length is checked here because the name becomes part of
  // the reply topic.
  if (!command || command->name.size() > kMaxCommandName) return;  // not ours: never acted on
  if (retained) {
    // A retained command would run again at every reconnect; it is never
    // run, whether it came at the subscription or while connected.
    refuse(command->scale, command->name,
           {"retained_command",
            "Commands must not be retained: publish them without the retain flag, and clear the retained "
            "one with an empty retained message.",
            commandId(payload)});
    return;
  }
  if (!hub_.find(command->scale)) {
    refuse(command->scale, command->name,
           {"unknown_scale", "There is no scale named '" + command->scale + "' at this site.",
            commandId(payload)});
    return;
  }
  std::variant<CommandRequest, CommandRefusal> request =
      parseCommand(command->name, payload, config_.allowCalibration, wallClockMs());
  if (const CommandRefusal* refusal = std::get_if<CommandRefusal>(&request)) {
    refuse(command->scale, command->name, *refusal);
    return;
  }
  const CommandRequest accepted = std::get<CommandRequest>(request);
  // The strings and the request are captured by value, as the locals are gone when the worker gets
  // to them.
  const bool posted = worker_ && worker_->post([this, scale = command->scale, name = command->name,
                                                accepted] { execute(scale, name, accepted); });
  // The sender gets an answer even when the command could not be queued, so it does not wait in
  // vain.
  if (!posted) {
    refuse(command->scale, command->name,
           {"busy", "Too many commands are waiting for the scales; try again in a moment.", accepted.id});
  }
}

// Runs on the command worker. Without a confirmation wait the result of hub_.send is the reply.
void MqttPublisher::execute(const std::string& scale, const std::string& name,
                            const CommandRequest& request) {
  if (request.confirmWithin.count() == 0) {
    return reply(scale, name,
                 replyPayload(scale, name, request.id, hub_.send(scale, request.command, request.value)));
  }
  // The outcome comes later, on the hub's watcher: the next command need not wait for it.
  hub_.sendConfirmed(scale, request.command, request.value, request.confirmWithin,
                     [sink = replies_, scale, name, id = request.id](const client::CommandResult& result) {
                       std::lock_guard<std::mutex> lock(sink->mutex);
                       if (sink->publisher)
                         sink->publisher->reply(scale, name, confirmedReplyPayload(scale, name, id, result));
                     });
}

void MqttPublisher::reply(const std::string& scale, const std::string& name, const std::string& payload) {
  // Not retained: a reply belongs to one command, and a later subscriber would take it for its
  // own.
  outbox_.reply({topics_.reply(scale, name), payload, kQosAtLeastOnce, false});
  waiter_.wake();
}

// Answers without asking the scale; the refusal brings the id along, so the sender can match it
// like any other reply.
void MqttPublisher::refuse(const std::string& scale, const std::string& name, const CommandRefusal& refusal) {
  outbox_.reply({topics_.reply(scale, name), refusalPayload(scale, name, refusal), kQosAtLeastOnce, false});
  waiter_.wake();
}

}  // namespace pondrix::mqtt
