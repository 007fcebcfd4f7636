// The tool maps libmosquitto, and through it libssl and libcrypto, only
// when MQTT is used: linked in, every command paid for mapping them. The
// library is opened by its soname alone, so the loader searches exactly
// where it searched for the link-time dependency: never a relative path,
// never the working directory.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "service/config/serve_config.h"
#include "service/mqtt/broker_functions.h"
#include "service/mqtt/broker_library.h"

namespace pondrix::mqtt {
namespace {

constexpr const char* kSoname = PONDRIX_MOSQUITTO_SONAME;

// dlerror's text is the loader's own sentence; it is kept, with what to do.
[[noreturn]] void cannotLoad(const std::string& what) {
  throw serve::ConfigError(what +
                           ": install the MQTT client library (Debian: apt-get install libmosquitto1), "
                           "or leave out --mqtt.");
}

template <typename F>
void bind(void* library, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(library, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  if (!slot) cannotLoad(std::string(kSoname) + " has no " + name + ", so it is older than pondrix needs");
}

BrokerFunctions load() {
  // Kept loaded for the process's life: the service may reconnect at any time.
  void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    cannotLoad(std::string(kSoname) + " could not be loaded (" + (why ? why : "not found") + ")");
  }
  BrokerFunctions f;
  bind(library, f.libInit, "mosquitto_lib_init");
  bind(library, f.errorString, "mosquitto_strerror");
  bind(library, f.reasonString, "mosquitto_reason_string");
  bind(library, f.create, "mosquitto_new");
  bind(library, f.destroy, "mosquitto_destroy");
  bind(library, f.intOption, "mosquitto_int_option");
  bind(library, f.maxInflightMessagesSet, "mosquitto_max_inflight_messages_set");
  bind(library, f.connectCallbackSet, "mosquitto_connect_callback_set");
  bind(library, f.disconnectCallbackSet, "mosquitto_disconnect_callback_set");
  bind(library, f.publishCallbackSet, "mosquitto_publish_callback_set");
  bind(library, f.messageCallbackSet, "mosquitto_message_callback_set");
  bind(library, f.willSet, "mosquitto_will_set");
  bind(library, f.usernamePwSet, "mosquitto_username_pw_set");
  bind(library, f.tlsSet, "mosquitto_tls_set");
  bind(library, f.tlsOptsSet, "mosquitto_tls_opts_set");
  bind(library, f.connectAsync, "mosquitto_connect_async");
  bind(library, f.socketOf, "mosquitto_socket");
  bind(library, f.wantWrite, "mosquitto_want_write");
  bind(library, f.loopRead, "mosquitto_loop_read");
  bind(library, f.loopWrite, "mosquitto_loop_write");
  bind(library, f.loopMisc, "mosquitto_loop_misc");
  bind(library, f.publish, "mosquitto_publish");
  bind(library, f.subscribeV5, "mosquitto_subscribe_v5");
  bind(library, f.disconnect, "mosquitto_disconnect");
  return f;
}

}  // namespace

// A failed load is tried again by the next caller, and says the same.
const BrokerFunctions& brokerFunctions() {
  static std::mutex loading;
  static BrokerFunctions functions;
  static bool loaded = false;
  std::lock_guard<std::mutex> lock(loading);
  if (!loaded) {
    functions = load();
    loaded = true;
  }
  return functions;
}

void requireBrokerLibrary() { brokerFunctions(); }

}  // namespace pondrix::mqtt
