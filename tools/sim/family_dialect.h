// The scale families other than this library's own format: each answers
// requests and streams as its scales do, the load scenario driving the
// values. Written from the families' published exchanges alone, apart
// from the library's decoders, so the agreement tests compare two
// independent readings of the same facts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/scale_protocol.h"
#include "sim/scale_model.h"

namespace pondrix::sim {

// A request the scale made out, as the record shows it.
struct Heard {
  std::string bytes;
  std::string name;         // the family's own name for it ("W", "SIR", "?ID"), or "unknown"
  bool understood = false;  // a request of this family, answered or carried out
};

// Something a request did, or tried to do, to the scale's state: "zero",
// "tare", "preset-tare", "clear-tare", "stream", "stream-off", "echo-on",
// "echo-off", "reset". `done` is false when the scale declined (moving, out
// of range): the attempt is recorded all the same, since another moment
// would have carried it out.
struct Action {
  std::string what;
  bool done = false;
  std::string request;  // the bytes that asked for it
};

struct Reply {
  std::string bytes;
  std::string_view kind;  // "weight", "status", "id", "info", "error", "echo", "ack"
};

struct DialectOutput {
  std::vector<Heard> heard;
  std::vector<Action> actions;
  std::vector<Reply> replies;
};

struct DialectConfig {
  std::string serial = "1234567";  // what the identification requests answer
  bool stream = false;             // start streaming (A&D stream mode, SMA R, MT-SICS SIR)
  bool acknowledge = false;        // A&D's "AK, error code" setting
};

// One family's side of the wire. The caller sets the load before each call.
class Dialect {
 public:
  // How long a request that waits for stability waits before it gives up.
  static constexpr double kStabilityTimeout = 3.0;

  virtual ~Dialect() = default;
  // bytes: as the scale's UART delivered them, in any fragments.
  virtual void receive(std::string_view bytes, ScaleModel& model, double seconds, DialectOutput& out) = 0;
  // At each line time: a streamed or continuous line, or the answer to a
  // request that waited for stability.
  virtual void tick(ScaleModel& model, double seconds, DialectOutput& out) = 0;
  // Whether tick can give anything now (a stream runs, a request waits).
  virtual bool ticking() const = 0;
  // Another host: a request it had begun is dropped.
  virtual void newHost() = 0;
};

// Every family this sim speaks, its own format ("pondrix") first.
const std::vector<std::string_view>& protocolNames();
// The framing a family's scales ship with.
Framing defaultFraming(std::string_view protocol);
// nullptr for "pondrix", which the sim's own handler serves.
std::unique_ptr<Dialect> makeDialect(std::string_view protocol, const DialectConfig& config);

std::unique_ptr<Dialect> makeSmaDialect(const DialectConfig& config);
std::unique_ptr<Dialect> makeNciDialect(const DialectConfig& config);
std::unique_ptr<Dialect> make8217Dialect(const DialectConfig& config);
std::unique_ptr<Dialect> makeSicsDialect(const DialectConfig& config);
std::unique_ptr<Dialect> makeIndicatorDialect(const DialectConfig& config);
std::unique_ptr<Dialect> makeAdDialect(const DialectConfig& config);

}  // namespace pondrix::sim
