#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/fault_injector.h"

namespace pondrix::sim {

struct SimOptions {
  std::string protocol = "pondrix";
  std::string framing;        // empty: the family's own
  std::string readerFraming;  // empty: the same as the scale's
  bool stream = false;
  bool acknowledge = false;
  std::string link;
  std::string tcp;  // HOST:PORT to listen on instead of a pseudo-terminal
  double rate = 10.0;
  double baud = 0.0;
  double scaleBaud = 0.0;
  std::optional<double> readerBaud;
  std::string format = "pondrix";
  bool crossed = false;
  std::string load = "steady:0";
  std::string script;
  std::string unit = "kg";
  int decimals = 2;
  double capacity = 30.0;
  double tareStart = 0.0;
  std::string id = "1234567";
  std::optional<double> duration;
  std::optional<double> hangupAfter;
  FaultRates faults;
  std::optional<std::uint64_t> seed;
  std::string record;
};

struct ParsedOptions {
  std::optional<SimOptions> options;  // absent: exit with exitCode
  int exitCode = 0;
};

// Prints help to stdout, or one sentence to stderr for a usage error (exit 2).
ParsedOptions parseOptions(int argc, char** argv);

}  // namespace pondrix::sim
