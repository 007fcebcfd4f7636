/*
 * Turns passing time and the host's bytes into emissions to write, and keeps the event record in
 * step. A null dialect_ selects the built-in parser and handler; otherwise the dialect does both
 * jobs on the same model_. Both paths end in withFaults, so replies can be spoiled as weight lines
 * can. The caller writes the results and then hands each one to wasSent, which records it as sent.
 */
#include "sim/wire_session.h"

#include <utility>

namespace pondrix::sim {
namespace {

// The result is a view, so whatever lineKind points at must outlive the Outgoing that stores it.
std::string_view emissionKind(EmissionKind kind, std::string_view lineKind) {
  switch (kind) {
    case EmissionKind::Noise: return "noise";
    case EmissionKind::Overlong: return "overlong";
    case EmissionKind::Line: break;
  }
  return lineKind;
}

// Noise never starts with a byte another family's frame may start with: a
// printable character, STX or ACK.
std::string familyLineStarts() {
  std::string starts = "\x02\x06";
  for (int c = ' '; c < 0x7F; ++c) starts += static_cast<char>(c);
  return starts;
}

// What a request of this format did to the scale, for the record's action
// lines; nullptr for one that only reads.
const char* actionOf(CommandKind kind) {
  switch (kind) {
    case CommandKind::Zero:
    case CommandKind::ForceZero: return "zero";
    case CommandKind::Tare: return "tare";
    case CommandKind::PresetTare: return "preset-tare";
    case CommandKind::Calibrate: return "calibrate";
    case CommandKind::ZeroPoint: return "zero-point";
    case CommandKind::SetAll: return "settings";
    default: return nullptr;
  }
}

}  // namespace

// The faults_ initialiser tests dialect_, so dialect_ must stay declared before it. load must not
// be null, and record and diagnostics must outlive the session.
WireSession::WireSession(const SessionConfig& config, std::unique_ptr<LoadScenario> load, EventRecord& record,
                         std::ostream& diagnostics)
    : output_(config.output),
      model_(config.scale),
      handler_(model_, config.id),
      dialect_(makeDialect(config.protocol, config.dialect)),
      faults_(config.faults, config.seed, dialect_ ? familyLineStarts() : FaultInjector::kPondrixLineStarts),
      load_(std::move(load)),
      record_(record),
      diagnostics_(diagnostics) {}

std::vector<Outgoing> WireSession::nextWeight(double seconds) {
  // The load is set first, so that the reading or the dialect's tick below sees the weight of this
  // moment.
  model_.setLoad(load_->loadAt(seconds), seconds);
  if (dialect_) {
    DialectOutput output;
    dialect_->tick(model_, seconds, output);
    return familyOutput(output, seconds);
  }
  // The fields are taken for either output format, so the record gets them even when the line
  // itself is in the other one.
  WeightFields fields = weightFields(model_.reading(), model_.config());
  const std::string line = output_ == OutputFormat::Other ? otherFormatLine(model_.reading(), model_.config())
                                                          : weightLine(fields);
  return withFaults(line, "weight", std::move(fields));
}

std::vector<Outgoing> WireSession::receive(std::string_view bytes, double seconds, std::string_view wire) {
  record_.read(seconds, bytes, wire);
  if (dialect_) {
    // A family answers with the weight of the moment it is asked.
    model_.setLoad(load_->loadAt(seconds), seconds);
    DialectOutput output;
    dialect_->receive(bytes, model_, seconds, output);
    return familyOutput(output, seconds);
  }
  std::vector<Outgoing> replies;
  // One read may complete several commands or none; their replies keep the order of the commands.
  for (const Command& command : parser_.feed(bytes)) {
    const Outcome outcome = handler_.handle(command);
    if (command.kind == CommandKind::Unknown) ++ignored_;
    if (command.kind == CommandKind::SetAll && !outcome.accepted) {
      diagnostics_ << "pondrix-sim: SETALL rejected: " << outcome.reason << std::endl;
    }
    record_.received(seconds, command, outcome.accepted, outcome.reason);
    if (const char* action = actionOf(command.kind)) {
      // A refused command is recorded as an action too, with accepted false.
      record_.acted(seconds, Action{action, outcome.accepted, command.bytes});
    }
    if (!outcome.reply) continue;
    for (Outgoing& out : withFaults(*outcome.reply, outcome.replyKind, std::nullopt)) {
      replies.push_back(std::move(out));
    }
  }
  return replies;
}

std::vector<Outgoing> WireSession::familyOutput(const DialectOutput& output, double seconds) {
  for (const Heard& heard : output.heard) {
    if (!heard.understood) ++ignored_;
    record_.received(seconds, heard);
  }
  for (const Action& action : output.actions) record_.acted(seconds, action);
  std::vector<Outgoing> out;
  for (const Reply& reply : output.replies) {
    for (Outgoing& next : withFaults(reply.bytes, reply.kind, std::nullopt)) out.push_back(std::move(next));
  }
  return out;
}

void WireSession::wasSent(const Outgoing& outgoing, double seconds) {
  SentLine line;
  // The record gets a pointer into the caller's Outgoing, valid only during this call: the wire
  // loop drops the entry right afterwards.
  line.kind = outgoing.kind;
  line.emission = &outgoing.emission;
  line.weight = outgoing.weight;
  record_.sent(seconds, line);
}

std::vector<Outgoing> WireSession::withFaults(const std::string& line, std::string_view kind,
                                              const std::optional<WeightFields>& weight) {
  std::vector<Outgoing> out;
  for (Emission& emission : faults_.apply(line)) {
    Outgoing next;
    next.kind = emissionKind(emission.kind, kind);
    // Noise and overlong emissions carry no weight, so the record never ties a reading to bytes
    // that aren't its line.
    if (emission.kind == EmissionKind::Line) next.weight = weight;
    next.emission = std::move(emission);
    out.push_back(std::move(next));
  }
  return out;
}

}  // namespace pondrix::sim
