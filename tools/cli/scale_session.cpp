/*
 * Opens a scale through the library and turns its error codes into sentences for the user. The
 * constructor either yields an open session or throws. wait and outcome split a long wait into
 * short library calls and look for Ctrl-C between them; they report through WaitResult and leave
 * the judgement to the caller, while requireSent throws. pause does the same for a plain delay.
 */
#include "cli/scale_session.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "cli/device.h"
#include "cli/interrupt.h"
#include "cli/open_failure.h"
#include "cli/port_holder.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The longest single library wait, and so about the longest that Ctrl-C goes unnoticed in wait and
// outcome.
constexpr std::chrono::milliseconds kWaitSlice{100};
constexpr std::chrono::milliseconds kInterruptCheck{50};

}  // namespace

ScaleSession::ScaleSession(const Target& target)
    : name_(displayName(target)), protocol_(target.protocol.empty() ? "pondrix" : target.protocol) {
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = target.baud;
  // The options only point at text owned elsewhere: protocol_ is a member set before this body
  // runs, and the framing belongs to target.
  options.protocol = protocol_.c_str();
  // An empty framing leaves the value that pondrix_options_init set.
  if (!target.framing.empty()) options.framing = target.framing.c_str();
  options.poll_interval_ms = target.pollMs;
  try {
    scale_ = std::make_unique<client::ScaleHandle>(deviceName(target), options);
  } catch (const client::OpenError& error) {
    const pondrix_error_info& why = error.info();
    const std::string device = deviceName(target);
    OpenFailure failure;
    failure.name = name_;
    failure.baud = target.baud;
    failure.error = why.error;
    failure.message = why.message;
    if (why.os_code != 0) failure.hint = openFailureHint(why.os_code);
    // The holder is looked up only for a busy port, and may still be unknown: portHolder can
    // return nothing.
    if (why.error == PONDRIX_ERR_BUSY) failure.holder = portHolder(device);
    throw UserError(openFailureSentence(failure), openFailureExitCode(failure));
  }
}

Reading ScaleSession::read() const { return scale_->read(); }

// A limit of 250 ms is waited as about 100, 100 and 50 ms. With a limit of 0 the library is still
// asked once with a zero slice, so the result carries a code from a real call.
WaitResult ScaleSession::wait(pondrix_wait_for condition, std::chrono::milliseconds limit) const {
  const Clock::time_point end = Clock::now() + limit;
  WaitResult result;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    const auto slice = std::max(std::chrono::milliseconds(0), std::min(left, kWaitSlice));
    result.code = scale_->wait(condition, slice, result.reading);
    // left was taken before the call, so left <= slice means that this slice used up the limit.
    // Codes other than these two, such as a timeout of the slice, lead to another round.
    if (result.code == PONDRIX_OK || result.code == PONDRIX_ERR_CLOSED || left <= slice) break;
    if (interrupted()) {
      result.interrupted = true;
      break;
    }
  }
  return result;
}

WaitResult ScaleSession::outcome(std::uint64_t ticket, std::chrono::milliseconds limit) const {
  const Clock::time_point end = Clock::now() + limit;
  WaitResult result;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    const auto slice = std::max(std::chrono::milliseconds(0), std::min(left, kWaitSlice));
    const client::CommandResult now = scale_->outcome(ticket, slice);
    result.code = now.error;
    result.reading = now.reading;
    result.refusal = now.refusal;
    // stillOpen decides whether the outcome may yet change. If time runs out first, the last code
    // and reading seen are returned.
    if (!client::stillOpen(now) || left <= slice) break;
    if (interrupted()) {
      result.interrupted = true;
      break;
    }
  }
  return result;
}

// Returns only when the command was sent. An unsupported command gets its own exit code,
// kExitUnsupported; the other failures use UserError's default.
void ScaleSession::requireSent(int result, const std::string& what) const {
  if (result == PONDRIX_OK) return;
  if (result == PONDRIX_ERR_DISCONNECTED) {
    throw UserError("Could not send " + what + ": " + name_ +
                    " is disconnected; check the cable or the network.");
  }
  if (result == PONDRIX_ERR_UNSUPPORTED) {
    // "Tare" and "the settings request" as "has no tare", "has no settings request".
    std::string command = what.rfind("the ", 0) == 0 ? what.substr(4) : what;
    // tolower needs an unsigned char value; a negative char would be undefined behaviour.
    command[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(command[0])));
    throw UserError("The " + protocol_ + " protocol has no " + command + ", so nothing was sent to " + name_ +
                        "; pondrix protocols lists what each protocol can do.",
                    kExitUnsupported);
  }
  throw UserError("Could not send " + what + " to " + name_ + ": " + pondrix_strerror(result));
}

// The flag is tested before the time, so an interrupt that has already come gives false even for a
// length of 0. The last step is shortened to end on time.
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
