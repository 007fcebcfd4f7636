// Publishes every scale of a hub to an MQTT broker and takes commands from
// it, on one thread that owns the broker link (see mqtt_messages.h for the
// topics). Reconnects with back-off; the site's last will marks it offline
// when the service dies.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "service/mqtt/broker_link.h"
#include "service/mqtt/command_worker.h"
#include "service/mqtt/loop_waiter.h"
#include "service/mqtt/mqtt_outbox.h"
#include "service/mqtt/mqtt_service.h"

namespace pondrix::mqtt {

class MqttPublisher : public MqttService, private LinkHandler {
 public:
  // Messages handed to libmosquitto and not yet done with, at most: its own
  // queue stays bounded however slow the broker is.
  static constexpr std::size_t kMaxOutstanding = 200;
  static constexpr std::chrono::seconds kFirstRetry{1};
  static constexpr std::chrono::seconds kLongestRetry{30};

  MqttPublisher(const MqttConfig& config, serve::ScaleHub& hub);
  ~MqttPublisher() override;
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

 private:
  void run();
  // One wait for the broker and what follows it.
  void turn();
  void attempt(Clock::time_point now);
  std::chrono::milliseconds flush(Clock::time_point now);
  void shutDown();
  std::chrono::milliseconds nextRetry();
  void onConnected() override;
  void onLost(const std::string& why) override;
  void onMessage(const std::string& topic, const std::string& payload, bool retained) override;
  void execute(const std::string& scale, const std::string& name, const CommandRequest& request);
  void refuse(const std::string& scale, const std::string& name, const CommandRefusal& refusal);
  void reply(const std::string& scale, const std::string& name, const std::string& payload);
  // Where a confirmation's reply goes: the publisher while it lives. A
  // confirmation may end after the publisher has gone.
  struct ReplySink {
    explicit ReplySink(MqttPublisher* to) : publisher(to) {}
    std::mutex mutex;
    MqttPublisher* publisher;
  };
  std::string broker() const;

  const MqttConfig config_;
  serve::ScaleHub& hub_;
  const Topics topics_;
  Outbox outbox_;
  LoopWaiter waiter_;
  BrokerLink link_;
  std::chrono::milliseconds retry_{kFirstRetry};
  Clock::time_point nextAttempt_{};
  std::string lastFailure_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<CommandWorker> worker_;
  const std::shared_ptr<ReplySink> replies_ = std::make_shared<ReplySink>(this);
  serve::ScaleHub::Subscription subscription_;
  std::thread thread_;
};

}  // namespace pondrix::mqtt
