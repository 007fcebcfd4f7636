#include "commands.h"

#include <cstdio>

#include "number_text.h"
#include "pondrix.h"
#include "reading_format.h"
#include "scale_session.h"
#include "user_error.h"

namespace pondrix::cli {
namespace {

// Long enough for a scale streaming a few lines a second to show the effect.
constexpr std::chrono::milliseconds kShowEffectAfter{700};
constexpr std::chrono::milliseconds kIdPollStep{250};

struct Simple {
  CommandKind kind;
  const char* what;
  int(PONDRIX_CALL* send)();
};

const Simple kSimple[] = {
    {CommandKind::Zero, "Zero (Z4)", Zero},
    {CommandKind::ForceZero, "Force zero (Z5)", ForceZero},
    {CommandKind::Tare, "Tare (T3)", Tare},
    {CommandKind::ZeroPoint, "Zero point (JCAL0:)", SetZeroPoint},
};

void requireSent(int result, const std::string& what, const ScaleSession& session) {
  if (result != 1) throw UserError("Could not send " + what + " to " + session.name() + ": the write failed.");
}

// The scale's answer is its next weight lines; show one.
void showEffect(const ScaleSession& session) {
  if (!pause(kShowEffectAfter)) return;
  const Reading reading = session.read();
  if (reading.net) std::printf("%s\n", monitorLine(reading).c_str());
}

int sendSimple(const Simple& command, const ScaleSession& session) {
  requireSent(command.send(), command.what, session);
  std::printf("%s sent to %s.\n", command.what, session.name().c_str());
  std::fflush(stdout);
  showEffect(session);
  return 0;
}

// The library formats the value with the decimals of the last weight it
// read, so one weight must have arrived first or the value would be sent
// with a guessed precision.
int sendValue(const Invocation& invocation, const ScaleSession& session) {
  const bool preTare = invocation.kind == CommandKind::PreTare;
  const char* what = preTare ? "Preset tare" : "Calibration";
  const std::optional<Reading> reading = session.awaitReading(invocation.timeout);
  if (!reading) {
    throw UserError("No reading from " + session.name() + " yet, so its decimals are unknown; nothing was sent.");
  }
  const int decimals = reading->decimals;
  const std::optional<std::string> field = valueFieldText(invocation.value, decimals);
  if (!field) {
    throw UserError("The value does not fit the scale's " + std::to_string(kValueFieldWidth) + "-character field at " +
                        std::to_string(decimals) + " decimals.",
                    kExitUsage);
  }
  requireSent(preTare ? SetPreTare(invocation.value) : SetCalibration(invocation.value), what, session);
  std::printf("%s %s sent to %s.\n", what, field->c_str(), session.name().c_str());
  std::fflush(stdout);
  showEffect(session);
  return 0;
}

// The library keeps the reply for its own settings command and offers no
// call that reads it back, so all that can be shown is that the request
// went out.
int requestSettings(const ScaleSession& session) {
  requireSent(GetSettings(), "the settings request", session);
  std::printf("Settings request (GETALL) sent to %s; the library keeps the reply internally.\n",
              session.name().c_str());
  return 0;
}

// GetISN sends the query and returns the code of an earlier reply, so it
// is asked again until the reply to the first query has been stored.
int identify(const Invocation& invocation, const ScaleSession& session) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + invocation.timeout;
  for (;;) {
    if (const char* code = GetISN()) {
      std::printf("Identification code: %s\n", code);
      return 0;
    }
    if (Clock::now() >= end || !pause(kIdPollStep)) break;
  }
  throw UserError("No identification reply from " + session.name() + ".");
}

}  // namespace

int runCommand(const Invocation& invocation) {
  ScaleSession session(invocation.target);
  for (const Simple& command : kSimple) {
    if (command.kind == invocation.kind) return sendSimple(command, session);
  }
  switch (invocation.kind) {
    case CommandKind::PreTare:
    case CommandKind::Calibrate: return sendValue(invocation, session);
    case CommandKind::Settings: return requestSettings(session);
    case CommandKind::Id: return identify(invocation, session);
    default: throw UserError("This command does not talk to a scale.", kExitUsage);
  }
}

}  // namespace pondrix::cli
