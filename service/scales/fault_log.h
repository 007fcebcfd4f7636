// The last line of defence of every thread the service runs: an io
// handler, a stream fan-out, a timer, the MQTT loop. A fault there is a bug
// or a text nobody expected; it is logged, and the service goes on serving
// the other requests and scales.
//
// Thread safety: may be called from any thread; never throws.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace pondrix::serve {

// Logs "pondrix serve: internal error in WHERE (WHAT); ..." to stderr the
// first time this place fails with this message; repeats are counted only,
// so a fault on every line cannot flood the log.
void reportFault(const std::string& where, const std::string& what) noexcept;

// The message of the exception in flight (call inside a catch block).
std::string currentFault();

// Faults reported since the start, repeats included.
std::uint64_t faultCount() noexcept;

}  // namespace pondrix::serve
