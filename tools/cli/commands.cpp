#include "cli/commands.h"

#include <algorithm>
#include <cstdio>

#include "cli/confirm.h"
#include "cli/line_diagnosis.h"
#include "cli/number_text.h"
#include "cli/reading_format.h"
#include "cli/scale_session.h"
#include "cli/seconds_text.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

using std::chrono::milliseconds;

// A scale streaming a few lines a second shows a command's effect well
// within this; longer means it did not act.
constexpr milliseconds kConfirmWithin{2000};
constexpr milliseconds kSettingsPoll{50};

// What the confirmation waits for, in the user's words. The library judges
// it against the reading the command was sent on (PONDRIX_WAIT_CONFIRMED).
struct Effect {
  const char* what;  // "the tare"
  const char* why;   // what a scale that ignores it usually wants
};

constexpr Effect kTared{"the tare", "a scale tares only a load in range"};
constexpr Effect kPresetTared{"the preset tare", "a scale takes a preset tare only within its capacity"};
constexpr Effect kZeroed{"the zero", "a scale zeroes only a stable load near zero"};
constexpr Effect kZeroPoint{"the zero point",
                            "a scale sets its zero point only with an empty, stable platform"};
constexpr Effect kCalibrated{"the calibration", "a scale calibrates only with a stable load in range"};

struct Simple {
  CommandKind kind;
  const char* what;
  int(PONDRIX_CALL* send)(pondrix_scale*);
  const Effect* effect;
};

const Simple kSimple[] = {
    {CommandKind::Zero, "Zero (Z4)", pondrix_zero, &kZeroed},
    {CommandKind::ForceZero, "Force zero (Z5)", pondrix_force_zero, &kZeroed},
    {CommandKind::Tare, "Tare (T3)", pondrix_tare, &kTared},
    {CommandKind::ZeroPoint, "Zero point (JCAL0:)", pondrix_zero_point, &kZeroPoint},
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Waits for a reading after the command that shows its effect; throws when
// none does.
void confirm(const ScaleSession& session, const Effect& effect, milliseconds timeout) {
  const milliseconds limit = std::min(timeout, kConfirmWithin);
  const WaitResult result = session.wait(PONDRIX_WAIT_CONFIRMED, limit);
  if (result.interrupted) throw UserError("Interrupted before the scale confirmed it.", kExitInterrupted);
  if (result.code == PONDRIX_OK) {
    say("The scale confirmed it: " + monitorLine(result.reading));
    return;
  }
  std::string reason = std::string(effect.why) + "; check the reading with pondrix monitor.";
  if (result.code == PONDRIX_ERR_STALE) reason = "it stopped sending weights.";
  if (result.code == PONDRIX_ERR_DISCONNECTED) reason = session.name() + " disconnected.";
  throw UserError("The scale did not confirm " + std::string(effect.what) + " within " + seconds(limit) +
                  " s; " + reason);
}

// The library sends a command that changes the weighing only to a scale
// that is sending weights, and a value goes with the decimals of the last
// one: wait for a weight line first.
Reading liveWeight(const ScaleSession& session, const Invocation& invocation) {
  const Reading reading = session.read();
  if (reading.state == LinkState::Live) return reading;
  const WaitResult result = session.wait(PONDRIX_WAIT_NEXT, invocation.timeout);
  if (result.interrupted)
    throw UserError("Interrupted before a reading came; nothing was sent.", kExitInterrupted);
  if (result.reading.state != LinkState::Live) {
    throw UserError("No weight line from " + session.name() + " within " + seconds(invocation.timeout) +
                    " s, so nothing was sent: " + whyNoWeight(session.handle()));
  }
  return result.reading;
}

int sendSimple(const Simple& command, const ScaleSession& session, const Invocation& invocation) {
  liveWeight(session, invocation);
  // Z4 acts only on a stable scale, so give a settling load its moment.
  if (command.kind == CommandKind::Zero) session.wait(PONDRIX_WAIT_STABLE, invocation.timeout);
  session.send(command.send(session.handle()), command.what);
  say(std::string(command.what) + " sent to " + session.name() + ".");
  confirm(session, *command.effect, invocation.timeout);
  return 0;
}

int sendValue(const Invocation& invocation, const ScaleSession& session) {
  const bool preTare = invocation.kind == CommandKind::PreTare;
  const char* what = preTare ? "Preset tare" : "Calibration";
  const int decimals = liveWeight(session, invocation).decimals;
  const std::optional<std::string> field = valueFieldText(invocation.value, decimals);
  if (!field) {
    throw UserError("The value does not fit the scale's " + std::to_string(kValueFieldWidth) +
                        "-character field at " + std::to_string(decimals) +
                        " decimals; give a smaller value.",
                    kExitUsage);
  }
  if (!preTare && !invocation.confirmed) askToCalibrate(session.name(), *field);
  pondrix_scale* scale = session.handle();
  const int sent =
      preTare ? pondrix_preset_tare(scale, invocation.value) : pondrix_calibrate(scale, invocation.value);
  session.send(sent, std::string(what) + " " + *field);
  say(std::string(what) + " " + *field + " sent to " + session.name() + ".");
  confirm(session, preTare ? kPresetTared : kCalibrated, invocation.timeout);
  return 0;
}

// Numbered from 1 as docs/wire-format.md numbers them; fields[0] is field 1.
void printSettings(const ScaleSession& session, const pondrix_settings& settings) {
  say("Settings from " + session.name() + " (decimals " + std::to_string(settings.decimals) + "):");
  for (int i = 0; i < PONDRIX_SETTINGS_FIELDS; ++i)
    std::printf("  field %2d  %s\n", i + 1, settings.fields[i]);
  std::fflush(stdout);
}

// The library keeps the scale's reply; it is read back once it has come.
int showSettings(const Invocation& invocation, const ScaleSession& session) {
  session.send(pondrix_request_settings(session.handle()), "the settings request");
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + invocation.timeout;
  pondrix_settings settings;
  pondrix_settings_init(&settings);
  while (pondrix_get_settings(session.handle(), &settings) == PONDRIX_OK && !settings.received) {
    if (Clock::now() >= end) {
      throw UserError("No settings reply from " + session.name() + " within " + seconds(invocation.timeout) +
                      " s; check that the scale is on and the baud rate is its own.");
    }
    if (!pause(kSettingsPoll)) throw UserError("Interrupted before the settings came.", kExitInterrupted);
  }
  printSettings(session, settings);
  return 0;
}

int identify(const Invocation& invocation, const ScaleSession& session) {
  char code[16] = {};
  const int result =
      pondrix_identify(session.handle(), static_cast<int>(invocation.timeout.count()), code, sizeof code);
  if (result == PONDRIX_ERR_TIMEOUT) {
    throw UserError("No identification reply from " + session.name() + " within " +
                    seconds(invocation.timeout) +
                    " s; check that the scale is on and the baud rate is its own.");
  }
  session.send(result, "the identification query");
  say(std::string("Identification code: ") + code);
  return 0;
}

}  // namespace

int runCommand(const Invocation& invocation) {
  // Refused before the device is touched: nothing can reach the scale.
  if (invocation.kind == CommandKind::Calibrate && !invocation.confirmed) requireConfirmationPossible();
  const ScaleSession session(invocation.target);
  for (const Simple& command : kSimple) {
    if (command.kind == invocation.kind) return sendSimple(command, session, invocation);
  }
  switch (invocation.kind) {
    case CommandKind::PreTare:
    case CommandKind::Calibrate: return sendValue(invocation, session);
    case CommandKind::Settings: return showSettings(invocation, session);
    case CommandKind::Id: return identify(invocation, session);
    default: throw UserError("This command does not talk to a scale.", kExitUsage);
  }
}

}  // namespace pondrix::cli
