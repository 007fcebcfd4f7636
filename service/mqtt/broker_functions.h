// The libmosquitto functions the broker link calls, through one table: on
// Linux the tool loads the library only when MQTT is used (dlopen by its
// soname, so the system's search finds it as it finds any dependency), and
// every other command starts without it and OpenSSL; on Windows the table
// holds the delay-loaded imports.
#pragma once

#include <mosquitto.h>

namespace pondrix::mqtt {

struct BrokerFunctions {
  decltype(&::mosquitto_lib_init) libInit = nullptr;
  decltype(&::mosquitto_strerror) errorString = nullptr;
  decltype(&::mosquitto_reason_string) reasonString = nullptr;
  decltype(&::mosquitto_new) create = nullptr;
  decltype(&::mosquitto_destroy) destroy = nullptr;
  decltype(&::mosquitto_int_option) intOption = nullptr;
  decltype(&::mosquitto_max_inflight_messages_set) maxInflightMessagesSet = nullptr;
  decltype(&::mosquitto_connect_callback_set) connectCallbackSet = nullptr;
  decltype(&::mosquitto_disconnect_callback_set) disconnectCallbackSet = nullptr;
  decltype(&::mosquitto_publish_callback_set) publishCallbackSet = nullptr;
  decltype(&::mosquitto_message_callback_set) messageCallbackSet = nullptr;
  decltype(&::mosquitto_will_set) willSet = nullptr;
  decltype(&::mosquitto_username_pw_set) usernamePwSet = nullptr;
  decltype(&::mosquitto_tls_set) tlsSet = nullptr;
  decltype(&::mosquitto_tls_opts_set) tlsOptsSet = nullptr;
  decltype(&::mosquitto_connect_async) connectAsync = nullptr;
  decltype(&::mosquitto_socket) socketOf = nullptr;
  decltype(&::mosquitto_want_write) wantWrite = nullptr;
  decltype(&::mosquitto_loop_read) loopRead = nullptr;
  decltype(&::mosquitto_loop_write) loopWrite = nullptr;
  decltype(&::mosquitto_loop_misc) loopMisc = nullptr;
  decltype(&::mosquitto_publish) publish = nullptr;
  decltype(&::mosquitto_subscribe_v5) subscribeV5 = nullptr;
  decltype(&::mosquitto_disconnect) disconnect = nullptr;
};

// Loaded once per process and kept; throws serve::ConfigError with what to
// do when the library or one of its functions cannot be found.
const BrokerFunctions& brokerFunctions();

}  // namespace pondrix::mqtt
