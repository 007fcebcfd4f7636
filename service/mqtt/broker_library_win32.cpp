// pondrix.exe delay-loads libmosquitto.dll, so every other command runs
// without it; a call into a DLL that cannot be loaded would end the
// process, so it is loaded here first, from beside pondrix.exe.
#include <windows.h>

#include <string>

#include "service/config/serve_config.h"
#include "service/mqtt/broker_functions.h"
#include "service/mqtt/broker_library.h"

namespace pondrix::mqtt {

void requireBrokerLibrary() {
  // As the delay-load helper will look for it (beside pondrix.exe first);
  // kept loaded, so the helper finds it loaded.
  if (LoadLibraryW(L"libmosquitto.dll")) return;
  const DWORD code = GetLastError();
  throw serve::ConfigError(
      "pondrix.exe cannot load libmosquitto.dll (Windows error " + std::to_string(code) +
      "): put libmosquitto.dll, libssl-3*.dll and libcrypto-3*.dll from the Pondrix archive beside "
      "pondrix.exe, or leave out --mqtt.");
}

// The delay-load thunks: the first call through each loads the DLL, which
// requireBrokerLibrary has made sure of.
const BrokerFunctions& brokerFunctions() {
  requireBrokerLibrary();
  static const BrokerFunctions functions = [] {
    BrokerFunctions f;
    f.libInit = &::mosquitto_lib_init;
    f.errorString = &::mosquitto_strerror;
    f.reasonString = &::mosquitto_reason_string;
    f.create = &::mosquitto_new;
    f.destroy = &::mosquitto_destroy;
    f.intOption = &::mosquitto_int_option;
    f.maxInflightMessagesSet = &::mosquitto_max_inflight_messages_set;
    f.connectCallbackSet = &::mosquitto_connect_callback_set;
    f.disconnectCallbackSet = &::mosquitto_disconnect_callback_set;
    f.publishCallbackSet = &::mosquitto_publish_callback_set;
    f.messageCallbackSet = &::mosquitto_message_callback_set;
    f.willSet = &::mosquitto_will_set;
    f.usernamePwSet = &::mosquitto_username_pw_set;
    f.tlsSet = &::mosquitto_tls_set;
    f.tlsOptsSet = &::mosquitto_tls_opts_set;
    f.connectAsync = &::mosquitto_connect_async;
    f.socketOf = &::mosquitto_socket;
    f.wantWrite = &::mosquitto_want_write;
    f.loopRead = &::mosquitto_loop_read;
    f.loopWrite = &::mosquitto_loop_write;
    f.loopMisc = &::mosquitto_loop_misc;
    f.publish = &::mosquitto_publish;
    f.subscribeV5 = &::mosquitto_subscribe_v5;
    f.disconnect = &::mosquitto_disconnect;
    return f;
  }();
  return functions;
}

}  // namespace pondrix::mqtt
