// One connection to the MQTT broker through libmosquitto, driven from one
// thread: a fresh client per attempt (so nothing of a lost connection is
// resent over the next one), the loop steps of an external event loop, and
// the callbacks handed on to a handler.
//
// Thread safety: none; every member, and every handler call, runs on the
// thread that owns the link.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "service/mqtt/mqtt_config.h"
#include "service/mqtt/mqtt_outbox.h"

struct mosquitto;
struct mosquitto_message;

namespace pondrix::mqtt {

struct BrokerFunctions;

class LinkHandler {
 public:
  virtual ~LinkHandler() = default;
  virtual void onConnected() = 0;
  // refusal: the broker's sentence when it refused us, "" when it was lost.
  virtual void onLost(const std::string& why) = 0;
  virtual void onMessage(const std::string& topic, const std::string& payload, bool retained) = 0;
};

class BrokerLink {
 public:
  // How many QoS 1 messages may wait for the broker's acknowledgement;
  // beyond them libmosquitto would queue, so the publisher holds back.
  static constexpr int kMaxInflight = 20;

  // Throws serve::ConfigError when the broker client library cannot be loaded.
  BrokerLink(const MqttConfig& config, Message will, LinkHandler& handler);
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  // Starts a connection attempt; "" when started, else why it could not be.
  std::string start();
  bool open() const { return client_ != nullptr; }
  bool connected() const { return connected_; }
  int socket() const;
  bool wantWrite() const;
  // After the socket was ready (or the timeout): reads, writes and keeps
  // the connection alive. A failure closes the link and calls onLost.
  void step(bool readable, bool writable);
  // Publishes now; false when the link is not connected or refused it.
  bool publish(const Message& message);
  // With "retain as published", so a retained message says so.
  bool subscribe(const std::string& filter, int qos);
  // Messages handed to libmosquitto that it has not finished with.
  std::size_t outstanding() const { return outstanding_.size(); }
  // A clean goodbye: the will is not sent.
  void disconnect();
  void close(const std::string& why);

 private:
  static void onConnect(mosquitto* client, void* self, int code);
  static void onDisconnect(mosquitto* client, void* self, int code);
  static void onPublish(mosquitto* client, void* self, int mid);
  static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
  std::string configure();

  const BrokerFunctions& lib_;
  const MqttConfig& config_;
  const Message will_;
  LinkHandler& handler_;
  mosquitto* client_ = nullptr;
  bool connected_ = false;
  bool justConnected_ = false;  // the handler is told after the loop step
  std::string refusal_;
  std::unordered_set<int> outstanding_;
  // A message written at once is done inside mosquitto_publish, before its
  // id is known to us.
  bool publishing_ = false;
  std::vector<int> doneWhilePublishing_;
};

}  // namespace pondrix::mqtt
