#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/command_handler.h"
#include "sim/command_parser.h"
#include "sim/event_record.h"
#include "sim/family_dialect.h"
#include "sim/fault_injector.h"
#include "sim/line_format.h"
#include "sim/load_scenario.h"
#include "sim/scale_model.h"

namespace pondrix::sim {

// Which line a weight goes out as: this protocol's, or another family's.
enum class OutputFormat { Pondrix, Other };

struct SessionConfig {
  std::string protocol = "pondrix";  // a name of protocolNames()
  DialectConfig dialect;             // for the other families
  ScaleConfig scale;
  OutputFormat output = OutputFormat::Pondrix;
  std::string id = "1234567";
  FaultRates faults;
  std::uint64_t seed = 0;
};

// Bytes to write, and what the record says once they are out.
struct Outgoing {
  Emission emission;
  std::string_view kind;  // "weight", "settings", "id", "noise", "overlong"
  std::optional<WeightFields> weight;
};

// The scale without its wire: lines to send at given times, replies to the
// bytes the host wrote. The caller owns the clock and the device.
class WireSession {
 public:
  // Throws std::invalid_argument when the configuration cannot be served.
  WireSession(const SessionConfig& config, std::unique_ptr<LoadScenario> load, EventRecord& record,
              std::ostream& diagnostics);

  // A weight line of this format; for another family, what its scale sends
  // by itself now (a streamed line, an answer that waited for stability).
  std::vector<Outgoing> nextWeight(double seconds);
  // bytes: as the scale's UART delivered them; wire: what the host sent,
  // when the cable changed it.
  std::vector<Outgoing> receive(std::string_view bytes, double seconds, std::string_view wire = {});
  // Whether nextWeight can give anything now.
  bool ticking() const { return !dialect_ || dialect_->ticking(); }
  // Records an Outgoing once its last byte has been written.
  void wasSent(const Outgoing& outgoing, double seconds);
  // Another host is on the wire: what the last one had begun to send is dropped.
  void newHost() {
    parser_ = CommandParser{};
    if (dialect_) dialect_->newHost();
  }

  // Commands that were unknown or malformed.
  std::size_t ignoredCount() const { return ignored_; }

 private:
  std::vector<Outgoing> familyOutput(const DialectOutput& output, double seconds);
  std::vector<Outgoing> withFaults(const std::string& line, std::string_view kind,
                                   const std::optional<WeightFields>& weight);

  OutputFormat output_;
  ScaleModel model_;
  CommandHandler handler_;
  std::unique_ptr<Dialect> dialect_;
  CommandParser parser_;
  FaultInjector faults_;
  std::unique_ptr<LoadScenario> load_;
  EventRecord& record_;
  std::ostream& diagnostics_;
  std::size_t ignored_ = 0;
};

}  // namespace pondrix::sim
