// Waiting for what another thread or process does, with a deadline generous
// enough for a loaded machine; a test fails on the deadline, never on speed.
// Every deadline stretches by PONDRIX_DEADLINE_SCALE (valgrind and the
// sanitizers set it).
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace pondrix::test {

inline constexpr std::chrono::milliseconds kEventDeadline{10000};

// A positive whole number from the environment, or fallback.
inline long settingFromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 ? value : fallback;
}

// A deadline stretched by PONDRIX_DEADLINE_SCALE.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds deadline) {
  return deadline * settingFromEnvironment("PONDRIX_DEADLINE_SCALE", 1);
}

// True as soon as `condition` holds; false if it still does not at the
// (scaled) deadline.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = kEventDeadline) {
  for (auto end = std::chrono::steady_clock::now() + scaled(deadline);
       std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

// A text the library returned, printable even when it is NULL.
inline std::string printable(const char* text) { return text ? text : "(null)"; }

}  // namespace pondrix::test
