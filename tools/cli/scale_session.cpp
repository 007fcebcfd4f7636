#include "cli/scale_session.h"

#include <algorithm>
#include <thread>

#include "cli/device.h"
#include "cli/interrupt.h"
#include "cli/open_failure.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWaitSlice{100};
constexpr std::chrono::milliseconds kInterruptCheck{50};

std::optional<std::string> text(const char* value, bool present) {
  return present ? std::optional<std::string>(value) : std::nullopt;
}

LinkState linkState(int state) {
  switch (state) {
    case PONDRIX_STATE_LIVE: return LinkState::Live;
    case PONDRIX_STATE_STALE: return LinkState::Stale;
    case PONDRIX_STATE_DISCONNECTED: return LinkState::Disconnected;
    case PONDRIX_STATE_CLOSED: return LinkState::Closed;
    default: return LinkState::Connecting;
  }
}

Reading toReading(const pondrix_reading& raw) {
  Reading reading;
  reading.state = linkState(raw.state);
  const bool weighed = raw.has_weight != 0;
  reading.net = text(raw.net_text, weighed);
  reading.tare = text(raw.tare_text, weighed);
  reading.unit = text(raw.unit, weighed);
  reading.decimals = raw.decimals;
  reading.zero = raw.zero != 0;
  reading.tared = raw.tared != 0;
  reading.stable = raw.stable != 0;
  reading.underRange = raw.under_range != 0;
  reading.overRange = raw.over_range != 0;
  reading.sequence = raw.sequence;
  reading.ageMs = raw.age_ms;
  reading.takenAt = std::chrono::system_clock::now();
  return reading;
}

}  // namespace

ScaleSession::ScaleSession(const Target& target) : name_(displayName(target)) {
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = target.baud;
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  const std::string device = deviceName(target);
  if (pondrix_open(device.c_str(), &options, &scale_, &why) == PONDRIX_OK) return;
  OpenFailure failure;
  failure.name = name_;
  failure.baud = target.baud;
  failure.error = why.error;
  failure.message = why.message;
  if (why.os_code != 0) failure.hint = openFailureHint(why.os_code);
  throw UserError(openFailureSentence(failure), openFailureExitCode(failure));
}

ScaleSession::~ScaleSession() { pondrix_close(scale_); }

Reading ScaleSession::read() const {
  pondrix_reading raw;
  pondrix_reading_init(&raw);
  pondrix_read(scale_, &raw);
  return toReading(raw);
}

WaitResult ScaleSession::wait(pondrix_wait_for condition, std::chrono::milliseconds limit) const {
  const Clock::time_point end = Clock::now() + limit;
  pondrix_reading raw;
  pondrix_reading_init(&raw);
  WaitResult result;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    const auto slice = std::max(std::chrono::milliseconds(0), std::min(left, kWaitSlice));
    result.code = pondrix_wait(scale_, condition, static_cast<int>(slice.count()), &raw);
    if (result.code == PONDRIX_OK || result.code == PONDRIX_ERR_CLOSED || left <= slice) break;
    if (interrupted()) {
      result.interrupted = true;
      break;
    }
  }
  result.reading = toReading(raw);
  return result;
}

void ScaleSession::send(int result, const std::string& what) const {
  if (result == PONDRIX_OK) return;
  if (result == PONDRIX_ERR_DISCONNECTED) {
    throw UserError("Could not send " + what + ": " + name_ +
                    " is disconnected; check the cable or the network.");
  }
  throw UserError("Could not send " + what + " to " + name_ + ": " + pondrix_strerror(result));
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
