// Whether the broker client library can be loaded, before its first use.
#pragma once

namespace pondrix::mqtt {

// Throws serve::ConfigError with what to do when it cannot be: on Windows,
// where pondrix.exe delay-loads libmosquitto.dll (and with it OpenSSL).
void requireBrokerLibrary();

}  // namespace pondrix::mqtt
