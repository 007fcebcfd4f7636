// Whether the broker client library can be loaded, before its first use.
#pragma once

namespace pondrix::mqtt {

// Throws serve::ConfigError with what to do when it cannot be: the tool
// loads libmosquitto (and with it OpenSSL) only for MQTT, on Linux by
// dlopen, on Windows by delay-loading libmosquitto.dll.
void requireBrokerLibrary();

}  // namespace pondrix::mqtt
