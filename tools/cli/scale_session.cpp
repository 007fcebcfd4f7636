#include "scale_session.h"

#include <algorithm>
#include <thread>

#include "device.h"
#include "interrupt.h"
#include "pondrix.h"
#include "user_error.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollStep{100};
constexpr std::chrono::milliseconds kInterruptCheck{50};

std::optional<std::string> text(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

ScaleSession::ScaleSession(const Target& target) : name_(deviceName(target)) {
  const int result = openDevice(target);
  if (result == 1) return;
  // A failed open may still hold the device; let it go before looking at it.
  CloseScale();
  if (result == 2) throw UserError(name_ + " opened, but the library's reader did not start.");
  throw UserError(explainOpenFailure(target));
}

ScaleSession::~ScaleSession() { CloseScale(); }

Reading ScaleSession::read() const {
  Reading reading;
  reading.net = text(GetStringWeight());
  reading.tare = text(GetTareValue());
  reading.unit = text(GetWeightUnit());
  reading.decimals = GetPointNumer();
  reading.zero = IsZero() == 1;
  reading.tared = IsTare() == 1;
  reading.stable = IsStable() == 1;
  reading.under = IsLoad() == 1;
  reading.over = IsOverLoad() == 1;
  return reading;
}

std::optional<Reading> ScaleSession::awaitReading(std::chrono::milliseconds limit) const {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    Reading reading = read();
    if (reading.net) return reading;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || !pause(std::min(left, kPollStep))) return std::nullopt;
  }
}

bool pause(std::chrono::milliseconds length) {
  const Clock::time_point end = Clock::now() + length;
  while (!interrupted()) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kInterruptCheck));
  }
  return false;
}

}  // namespace pondrix::cli
