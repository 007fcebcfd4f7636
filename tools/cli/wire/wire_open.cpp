/*
 * Opens the line for a tool and, when that fails, puts the listener's error, the device's holder
 * and a hint into one sentence; openWire throws it as a UserError, while wireOpenFailure hands it
 * to a caller that has an error of its own to report.
 */
#include "cli/wire/wire_open.h"

#include "cli/device.h"
#include "cli/open_failure.h"
#include "cli/port_holder.h"
#include "cli/user_error.h"
#include "pondrix_session.h"

namespace pondrix::cli {
namespace {

OpenFailure openFailure(const std::string& name, const std::string& device, int baud,
                        const WireOpenError& why) {
  OpenFailure failure;
  failure.name = name;
  failure.baud = baud;
  failure.error = why.error;
  failure.message = why.message;
  if (why.osCode != 0) failure.hint = openFailureHint(why.osCode);
  // A user found before the open is kept as the holder; otherwise it is looked up by device now.
  // Only the first case counts as openable anyway.
  if (why.error == PONDRIX_ERR_BUSY) failure.holder = why.user ? why.user : portHolder(device);
  failure.openableAnyway = why.user.has_value();
  return failure;
}

}  // namespace

std::string wireOpenFailure(const std::string& name, const std::string& device, int baud,
                            const WireOpenError& why) {
  return openFailureSentence(openFailure(name, device, baud, why));
}

std::unique_ptr<WireListener> openWire(const Target& target, const WireOpenOptions& options, WireStop& stop) {
  const std::string device = deviceName(target);
  WireOpenError why;
  std::unique_ptr<WireListener> listener = WireListener::open(device, target.baud, options, stop, why);
  // A null listener after a stop is no failure, so it goes back without a sentence.
  if (listener || stop.raised()) return listener;
  const OpenFailure failure = openFailure(displayName(target), device, target.baud, why);
  throw UserError(openFailureSentence(failure), openFailureExitCode(failure));
}

}  // namespace pondrix::cli
