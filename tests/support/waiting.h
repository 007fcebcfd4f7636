// Waiting for what another thread or process does, with a deadline generous
// enough for a loaded machine; a test fails on the deadline, never on speed.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace pondrix::test {

inline constexpr std::chrono::milliseconds kEventDeadline{10000};

// True as soon as `condition` holds; false if it still does not at the deadline.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = kEventDeadline) {
  for (auto end = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// A text the library returned, printable even when it is NULL.
inline std::string printable(const char* text) { return text ? text : "(null)"; }

}  // namespace pondrix::test
