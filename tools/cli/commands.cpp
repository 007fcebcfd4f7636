#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "cli/confirm.h"
#include "cli/line_diagnosis.h"
#include "cli/number_text.h"
#include "cli/reading_format.h"
#include "cli/scale_session.h"
#include "cli/seconds_text.h"
#include "cli/user_error.h"
#include "client/scale_commands.h"
#include "protocol/command_builder.h"
#include "protocol/value_text.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A scale streaming a few lines a second shows a command's effect well
// within this; longer means it did not act.
constexpr milliseconds kConfirmWithin{2000};
constexpr milliseconds kSettingsPoll{50};
constexpr std::string_view kLineEnd = "\r\n";

// The wire command in the tool's sentences: "Tare (T3)". Only the
// compatibility format's bytes are known here; another protocol's command
// is named by its label alone.
std::string withWire(client::Command command, std::string_view bytes, const ScaleSession& session) {
  std::string label = client::commandInfo(command).label;
  if (bytes.empty() || session.protocol() != "pondrix") return label;
  return label + " (" + std::string(bytes.substr(0, bytes.size() - kLineEnd.size())) + ")";
}

struct Simple {
  CommandKind kind;
  client::Command command;
  std::string_view bytes;
};

const Simple kSimple[] = {
    {CommandKind::Zero, client::Command::Zero, pondrix::command::kZero},
    {CommandKind::ForceZero, client::Command::ForceZero, pondrix::command::kForceZero},
    {CommandKind::Tare, client::Command::Tare, pondrix::command::kTare},
    {CommandKind::ZeroPoint, client::Command::ZeroPoint, pondrix::command::kZeroPoint},
    // A preset tare of 0 on the compatibility format: its bytes follow the decimals.
    {CommandKind::ClearTare, client::Command::ClearTare, {}},
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Waits for a reading after the command that shows its own effect; throws
// when none does. The library judges it against the reading the command
// was sent on, and only for this command (its ticket).
void confirm(const ScaleSession& session, client::Command command, std::uint64_t ticket,
             milliseconds timeout) {
  const client::CommandInfo& effect = client::commandInfo(command);
  const milliseconds limit = std::min(timeout, kConfirmWithin);
  const WaitResult result = session.outcome(ticket, limit);
  if (result.interrupted) throw UserError("Interrupted before the scale confirmed it.", kExitInterrupted);
  if (result.code == PONDRIX_OK) {
    say("The scale confirmed it: " + monitorLine(result.reading));
    return;
  }
  // The session's sentence quotes the scale's answer and says what to do.
  if (result.code == PONDRIX_ERR_SCALE_REFUSED) {
    throw UserError(result.refusal.empty() ? "The scale refused " + std::string(effect.effect) +
                                                 "; check the load and the scale's display, then try again."
                                           : result.refusal,
                    kExitScaleRefused);
  }
  std::string reason = std::string(effect.why) + "; check the reading with pondrix monitor.";
  if (result.code == PONDRIX_ERR_STALE) reason = "it stopped sending weights.";
  if (result.code == PONDRIX_ERR_DISCONNECTED) reason = session.name() + " disconnected.";
  if (result.code == PONDRIX_ERR_SUPERSEDED) reason = "another command reached the scale first.";
  throw UserError("The scale did not confirm " + std::string(effect.effect) + " within " + seconds(limit) +
                  " s; " + reason);
}

// The library sends a command that changes the weighing only to a scale
// that is sending weights, and a value goes with the decimals of the last
// one: wait for a weight line first.
Reading liveWeight(const ScaleSession& session, const Invocation& invocation) {
  Reading reading = session.read();
  if (reading.state == ScaleState::Live) return reading;
  const WaitResult result = session.wait(PONDRIX_WAIT_NEXT, invocation.timeout);
  if (result.interrupted)
    throw UserError("Interrupted before a reading came; nothing was sent.", kExitInterrupted);
  if (result.reading.state != ScaleState::Live) {
    throw UserError("No weight line from " + session.name() + " within " + seconds(invocation.timeout) +
                    " s, so nothing was sent. " + whyNoWeight(session.handle()));
  }
  return result.reading;
}

int sendSimple(const Simple& command, const ScaleSession& session, const Invocation& invocation) {
  liveWeight(session, invocation);
  // Z4 acts only on a stable scale, so give a settling load its moment.
  if (command.kind == CommandKind::Zero) session.wait(PONDRIX_WAIT_STABLE, invocation.timeout);
  const std::string what = withWire(command.command, command.bytes, session);
  std::uint64_t ticket = 0;
  session.requireSent(session.scale().sendCommand(command.command, 0, ticket), what);
  say(what + " sent to " + session.name() + ".");
  confirm(session, command.command, ticket, invocation.timeout);
  return 0;
}

client::Command valueCommand(const Invocation& invocation) {
  return invocation.kind == CommandKind::PreTare ? client::Command::PresetTare : client::Command::Calibrate;
}

int sendValue(const Invocation& invocation, const ScaleSession& session) {
  const client::Command command = valueCommand(invocation);
  const std::string what = client::commandInfo(command).label;
  const int decimals = liveWeight(session, invocation).decimals;
  const std::optional<std::string> field = valueFieldText(invocation.value, decimals);
  if (!field) {
    throw UserError("The value does not fit the scale's " + std::to_string(kValueTextMax) +
                        "-character field at " + std::to_string(decimals) +
                        " decimals; give a smaller value.",
                    kExitUsage);
  }
  if (command == client::Command::Calibrate && !invocation.confirmed) askToCalibrate(session.name(), *field);
  std::uint64_t ticket = 0;
  const int sent = session.scale().sendCommand(command, invocation.value, ticket);
  session.requireSent(sent, sent == PONDRIX_ERR_UNSUPPORTED ? what : what + " " + *field);
  say(what + " " + *field + " sent to " + session.name() + ".");
  confirm(session, command, ticket, invocation.timeout);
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
  session.requireSent(pondrix_request_settings(session.handle()), "the settings request");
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
  std::string code;
  const int result = session.scale().identify(invocation.timeout, code);
  if (result == PONDRIX_ERR_TIMEOUT) {
    throw UserError("No identification reply from " + session.name() + " within " +
                    seconds(invocation.timeout) +
                    " s; check that the scale is on and the baud rate is its own.");
  }
  session.requireSent(result, "the identification query");
  say("Identification code: " + code);
  return 0;
}

}  // namespace

int runCommand(const Invocation& invocation) {
  // Refused before the device is touched: nothing can reach the scale.
  if (invocation.kind == CommandKind::PreTare || invocation.kind == CommandKind::Calibrate) {
    const std::optional<client::ValueRefusal> refused =
        client::checkValue(valueCommand(invocation), invocation.value);
    if (refused) throw UserError(refused->reason + " Nothing was sent.", kExitUsage);
  }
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
