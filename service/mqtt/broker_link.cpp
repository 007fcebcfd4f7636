/*
 * Runs one libmosquitto client for a caller that owns the loop: start creates, configures and
 * begins connecting it, then the caller watches socket and wantWrite and calls step. The library's
 * callbacks run inside those calls and mostly just record state, which step acts on afterwards;
 * incoming messages alone go straight to the handler. A failure in step ends in close, which
 * destroys the client and tells the handler, after which start can be called again.
 */
#include "service/mqtt/broker_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "service/mqtt/broker_functions.h"
#include "service/scales/fault_log.h"

namespace pondrix::mqtt {
namespace {

constexpr int kVerifyPeer = 1;

// libmosquitto wants one initialisation per process, before any client.
void initialiseLibrary(const BrokerFunctions& lib) {
  static std::once_flag once;
  // Links built at the same time wait here until the one initialisation is finished.
  std::call_once(once, [&lib] { lib.libInit(); });
}

// For MOSQ_ERR_ERRNO the reason is in errno: call this next to the failure.
std::string libraryError(int code) {
  std::string text = code == MOSQ_ERR_ERRNO ? std::strerror(errno) : brokerFunctions().errorString(code);
  // The text is placed inside longer sentences and brackets, so "Out of memory." becomes "Out of
  // memory".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// What went wrong during the connection, with what to do where the user can.
std::string failureText(int code) {
  std::string text = libraryError(code);
  if (code == MOSQ_ERR_TLS) {
    // libmosquitto does not say which check failed; these are the ones a user can fix.
    text +=
        " (check that the broker speaks TLS on that port, that the CA file holds the CA that signed its "
        "certificate, and that the certificate names the host given in mqtts://)";
  }
  return text;
}

}  // namespace

// Throws serve::ConfigError when the library cannot be loaded. The client itself is made in start.
BrokerLink::BrokerLink(const MqttConfig& config, Message will, LinkHandler& handler)
    : lib_(brokerFunctions()), config_(config), will_(std::move(will)), handler_(handler) {
  initialiseLibrary(lib_);
}

// Destroys the client directly instead of through close, so the handler hears nothing while the
// link is going away.
BrokerLink::~BrokerLink() {
  if (client_) lib_.destroy(client_);
}

// Returns "" or the reason for failing. It must run on a new client before connectAsync: the will
// and credentials travel in the CONNECT packet, and TLS has to be set up before the first byte.
std::string BrokerLink::configure() {
  // MQTT 5, for "retain as published": under 3.1.1 a broker clears the
  // retain flag of a message it forwards to a live subscriber, so a
  // retained command could not be told from a fresh one.
  lib_.intOption(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  lib_.intOption(client_, MOSQ_OPT_TCP_NODELAY, 1);
  lib_.maxInflightMessagesSet(client_, kMaxInflight);
  lib_.connectCallbackSet(client_, &BrokerLink::onConnect);
  lib_.disconnectCallbackSet(client_, &BrokerLink::onDisconnect);
  lib_.publishCallbackSet(client_, &BrokerLink::onPublish);
  lib_.messageCallbackSet(client_, &BrokerLink::onMessage);
  int code = lib_.willSet(client_, will_.topic.c_str(), static_cast<int>(will_.payload.size()),
                          will_.payload.data(), will_.qos, will_.retain);
  if (code != MOSQ_ERR_SUCCESS) return "the last will was refused (" + libraryError(code) + ")";
  if (config_.credentials) {
    code =
        lib_.usernamePwSet(client_, config_.credentials->user.c_str(), config_.credentials->password.c_str());
    if (code != MOSQ_ERR_SUCCESS) return "the credentials were refused by the client library";
  }
  if (config_.tls) {
    const char* caFile = config_.caFile.empty() ? nullptr : config_.caFile.c_str();
    // A configured CA file replaces the system's CA directory; libmosquitto needs at least one of
    // the two.
    const char* caPath = caFile ? nullptr : kSystemCaPath;
    const char* cert = config_.certFile.empty() ? nullptr : config_.certFile.c_str();
    // Null for both means no client certificate; libmosquitto refuses one without the other.
    const char* key = config_.keyFile.empty() ? nullptr : config_.keyFile.c_str();
    code = lib_.tlsSet(client_, caFile, caPath, cert, key, nullptr);
    if (code != MOSQ_ERR_SUCCESS) return "the TLS files could not be used (" + libraryError(code) + ")";
    lib_.tlsOptsSet(client_, kVerifyPeer, nullptr, nullptr);
  }
  return "";
}

// An empty result means only that connecting has begun; success is told later by onConnected, from
// step. Dropping an earlier client that was still connected calls onLost first.
std::string BrokerLink::start() {
  close("");
  // The callbacks get this pointer back as self, so the link must stay at its address while the
  // client lives.
  client_ = lib_.create(config_.clientId.c_str(), true, this);
  if (!client_) return "the MQTT client could not be created";
  if (std::string why = configure(); !why.empty()) {
    close("");
    return why;
  }
  const int keepalive = static_cast<int>(config_.keepalive.count());
  const int code = lib_.connectAsync(client_, config_.host.c_str(), config_.port, keepalive);
  if (code != MOSQ_ERR_SUCCESS) {
    // Worked out before close, since destroying the client could overwrite errno.
    std::string why =
        code == MOSQ_ERR_EAI ? "the broker's host name could not be resolved" : failureText(code);
    close("");
    return why;
  }
  return "";
}

int BrokerLink::socket() const { return client_ ? lib_.socketOf(client_) : -1; }

bool BrokerLink::wantWrite() const { return client_ && lib_.wantWrite(client_); }

// Reads, writes, then does the library's housekeeping, stopping at the first error. It must be
// called regularly even when the socket is quiet, because loopMisc sends the keepalive pings.
void BrokerLink::step(bool readable, bool writable) {
  if (!client_) return;
  int code = MOSQ_ERR_SUCCESS;
  if (readable) code = lib_.loopRead(client_, 1);
  // Asking wantWrite again lets a reply queued by the read go out in this same step.
  if (client_ && code == MOSQ_ERR_SUCCESS && (writable || lib_.wantWrite(client_))) {
    code = lib_.loopWrite(client_, 1);
  }
  if (client_ && code == MOSQ_ERR_SUCCESS) code = lib_.loopMisc(client_);
  if (!client_) return;
  if (justConnected_ && code == MOSQ_ERR_SUCCESS) {
    // Cleared first, so each connection is announced once. If this step failed after the broker
    // accepted, close clears the flag and the handler gets onLost without onConnected.
    justConnected_ = false;
    // Nothing may unwind into the loop that owns the link.
    try {
      handler_.onConnected();
    } catch (...) {
      serve::reportFault("the MQTT connection's start", serve::currentFault());
    }
  }
  if (code != MOSQ_ERR_SUCCESS) {
    // The broker's own reason, kept by onConnect, says more than the loop's error code.
    const std::string why = refusal_.empty() ? failureText(code) : refusal_;  // a copy: close clears refusal_
    close(why);
  }
}

// True means the library took the message, not that it was delivered; its id stays in outstanding_
// until onPublish reports it.
bool BrokerLink::publish(const Message& message) {
  if (!connected_) return false;
  int mid = 0;
  publishing_ = true;
  doneWhilePublishing_.clear();
  const int code =
      lib_.publish(client_, &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                   message.payload.data(), message.qos, message.retain);
  publishing_ = false;
  if (code != MOSQ_ERR_SUCCESS) return false;
  // The library may report a message done before publish has returned its id. If id 7 completes
  // inside the call, onPublish finds nothing to erase and notes 7 here; inserting it now would
  // leave it outstanding until close.
  const bool done =
      std::find(doneWhilePublishing_.begin(), doneWhilePublishing_.end(), mid) != doneWhilePublishing_.end();
  if (!done) outstanding_.insert(mid);
  return true;
}

// True means the request was accepted for sending, not that the broker granted it. The option
// keeps the retain flag that onMessage passes on, and needs the MQTT 5 set in configure.
bool BrokerLink::subscribe(const std::string& filter, int qos) {
  return connected_ && lib_.subscribeV5(client_, nullptr, filter.c_str(), qos,
                                        MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr) == MOSQ_ERR_SUCCESS;
}

// An orderly goodbye, on which the broker discards the last will. The client remains until close,
// which then stays silent if given no reason, as connected_ is already false.
void BrokerLink::disconnect() {
  if (!client_) return;
  lib_.disconnect(client_);
  // The DISCONNECT packet is queued; one write sends it.
  lib_.loopWrite(client_, 1);
  connected_ = false;
}

void BrokerLink::close(const std::string& why) {
  if (!client_) return;
  mosquitto* client = client_;
  // Cleared before anything else, so a nested call to close or step returns at once.
  client_ = nullptr;
  const bool wasConnected = connected_;
  connected_ = false;
  justConnected_ = false;
  outstanding_.clear();
  refusal_.clear();
  lib_.destroy(client);
  // Last, so the handler finds the link fully reset. A failed start, never connected and closed
  // with "", is not reported here because start returns its reason.
  if (!why.empty() || wasConnected) handler_.onLost(why);
}

void BrokerLink::onConnect(mosquitto*, void* self, int code) {
  auto* link = static_cast<BrokerLink*>(self);
  if (code != 0) {
    link->refusal_ = std::string("the broker refused the connection: ") + link->lib_.reasonString(code);
    return;
  }
  link->connected_ = true;
  link->refusal_.clear();
  // Told after the loop step: libmosquitto holds its callback lock here, and
  // the handler publishes and subscribes, which take its other locks.
  link->justConnected_ = true;
}

void BrokerLink::onDisconnect(mosquitto*, void* self, int) {
  // The client cannot be destroyed inside its own callback; step closes it once the loop call
  // returns an error.
  static_cast<BrokerLink*>(self)->connected_ = false;
}

void BrokerLink::onPublish(mosquitto*, void* self, int mid) {
  auto* link = static_cast<BrokerLink*>(self);
  if (link->publishing_) link->doneWhilePublishing_.push_back(mid);
  link->outstanding_.erase(mid);
}

void BrokerLink::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* link = static_cast<BrokerLink*>(self);
  // An exception must not unwind through the C library that called this.
  try {
    // Copied by length, as a payload may hold zero bytes and has no promised terminator; a null
    // one becomes an empty string.
    const std::string payload(static_cast<const char*>(message->payload),
                              message->payload ? static_cast<std::size_t>(message->payloadlen) : 0);
    link->handler_.onMessage(message->topic ? message->topic : "", payload, message->retain);
  } catch (...) {
    serve::reportFault("an MQTT command message", serve::currentFault());
  }
}

}  // namespace pondrix::mqtt
