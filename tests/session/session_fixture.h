// Sessions driven through the public C API, as a host drives them.
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pondrix_session.h"

namespace pondrix::test {

// Closes the session when the test ends, whatever it asserted.
class ScopedSession {
 public:
  ScopedSession() = default;
  ~ScopedSession() { close(); }
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;

  int open(const std::string& device, const pondrix_options* options = nullptr,
           pondrix_error_info* why = nullptr) {
    close();
    return pondrix_open(device.c_str(), options, &handle_, why);
  }
  int close() {
    if (handle_ == nullptr) return PONDRIX_ERR_CLOSED;
    const int result = pondrix_close(handle_);
    handle_ = nullptr;
    return result;
  }
  pondrix_scale* get() const { return handle_; }

  pondrix_reading read() const {
    pondrix_reading reading;
    pondrix_reading_init(&reading);
    EXPECT_EQ(pondrix_read(handle_, &reading), PONDRIX_OK);
    return reading;
  }
  int wait(int condition, int timeoutMs, pondrix_reading* reading = nullptr) const {
    return pondrix_wait(handle_, condition, timeoutMs, reading);
  }
  // The next weight line while send() sends one every 200 ms, as a scale
  // streams: a reader quicker than the test takes a single line before the
  // wait begins, and that line is not "next".
  int nextWhileSending(const std::function<bool()>& send, pondrix_reading* reading,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    constexpr int kResendMs = 200;
    const auto end = std::chrono::steady_clock::now() + limit;
    int result = PONDRIX_ERR_TIMEOUT;
    while (result != PONDRIX_OK && result != PONDRIX_ERR_CLOSED && std::chrono::steady_clock::now() < end) {
      if (!send()) return PONDRIX_ERR_IO;
      result = wait(PONDRIX_WAIT_NEXT, kResendMs, reading);
    }
    return result;
  }

 private:
  pondrix_scale* handle_ = nullptr;
};

// Every weight a session reported, from its callback.
struct WeightLog {
  std::mutex lock;
  std::vector<std::string> nets;
  static void PONDRIX_CALL record(pondrix_scale*, const pondrix_scale_event* event, void* user) {
    if (event->kind != PONDRIX_EVENT_READING) return;
    auto* log = static_cast<WeightLog*>(user);
    std::lock_guard<std::mutex> hold(log->lock);
    log->nets.emplace_back(event->reading->net_text);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(lock);
    return nets;
  }
};

inline pondrix_options quickOptions(int staleAfterMs = 1000) {
  pondrix_options options;
  pondrix_options_init(&options);
  options.stale_after_ms = staleAfterMs;
  options.reconnect_min_ms = 20;
  options.reconnect_max_ms = 100;
  options.connect_timeout_ms = 2000;
  return options;
}

}  // namespace pondrix::test
