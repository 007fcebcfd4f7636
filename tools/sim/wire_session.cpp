#include "sim/wire_session.h"

#include <utility>

namespace pondrix::sim {
namespace {

std::string_view emissionKind(EmissionKind kind, std::string_view lineKind) {
  switch (kind) {
    case EmissionKind::Noise: return "noise";
    case EmissionKind::Overlong: return "overlong";
    case EmissionKind::Line: break;
  }
  return lineKind;
}

}  // namespace

WireSession::WireSession(const SessionConfig& config, std::unique_ptr<LoadScenario> load, EventRecord& record,
                         std::ostream& diagnostics)
    : output_(config.output),
      model_(config.scale),
      handler_(model_, config.id),
      faults_(config.faults, config.seed),
      load_(std::move(load)),
      record_(record),
      diagnostics_(diagnostics) {}

std::vector<Outgoing> WireSession::nextWeight(double seconds) {
  model_.setLoad(load_->loadAt(seconds), seconds);
  WeightFields fields = weightFields(model_.reading(), model_.config());
  const std::string line = output_ == OutputFormat::Other ? otherFormatLine(model_.reading(), model_.config())
                                                          : weightLine(fields);
  return withFaults(line, "weight", std::move(fields));
}

std::vector<Outgoing> WireSession::receive(std::string_view bytes, double seconds) {
  std::vector<Outgoing> replies;
  for (const Command& command : parser_.feed(bytes)) {
    const Outcome outcome = handler_.handle(command);
    if (command.kind == CommandKind::Unknown) ++ignored_;
    if (command.kind == CommandKind::SetAll && !outcome.accepted) {
      diagnostics_ << "pondrix-sim: SETALL rejected: " << outcome.reason << std::endl;
    }
    record_.received(seconds, command, outcome.accepted, outcome.reason);
    if (!outcome.reply) continue;
    for (Outgoing& out : withFaults(*outcome.reply, outcome.replyKind, std::nullopt)) {
      replies.push_back(std::move(out));
    }
  }
  return replies;
}

void WireSession::wasSent(const Outgoing& outgoing, double seconds) {
  SentLine line;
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
    if (emission.kind == EmissionKind::Line) next.weight = weight;
    next.emission = std::move(emission);
    out.push_back(std::move(next));
  }
  return out;
}

}  // namespace pondrix::sim
