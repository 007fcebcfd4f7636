// The scale's view of what the library wrote: the byte stream cut into
// commands by the simulator's own parser. Anything that parses as unknown
// (a command split by another, or by the reader's reads) is an error; so is
// a command whose contents the library could not have sent.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/command_parser.h"

namespace pondrix::reliability {

class CommandStream {
 public:
  // settingsFields: what a settings command may carry besides empty fields.
  explicit CommandStream(std::vector<std::string> settingsFields);

  // Takes more bytes; whole commands are counted, a partial one waits.
  void feed(std::string_view bytes);

  // Whole commands seen with that head: "Z4", "Z5", "T3", "GETALL", "JCAL0:",
  // "CNT:", "pTARE:", "KCAL:", "SETALL:".
  std::size_t count(const std::string& head) const;
  // The first malformed command, or "" while all are whole.
  const std::string& error() const { return error_; }
  // Bytes of an unfinished command still waiting.
  std::size_t pending() const { return parser_.pending(); }

 private:
  // Why the library cannot have sent `command`, "" when it can.
  std::string contentError(const sim::Command& command) const;

  std::vector<std::string> settingsFields_;
  sim::CommandParser parser_;
  std::map<sim::CommandKind, std::size_t> counts_;
  std::string error_;
};

}  // namespace pondrix::reliability
