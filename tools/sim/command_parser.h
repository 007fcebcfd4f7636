#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/wire_format.h"

namespace pondrix::sim {

enum class CommandKind {
  Zero,
  ForceZero,
  Tare,
  PresetTare,
  Calibrate,
  ZeroPoint,
  Settings,
  SetAll,
  Identify,
  Unknown,
};

// The name the record uses for a kind ("zero", "force-zero", ...).
std::string_view commandName(CommandKind kind);

struct Command {
  CommandKind kind = CommandKind::Unknown;
  std::string bytes;        // as received, CR LF included when there was one
  double value = 0.0;       // PresetTare, Calibrate
  SettingsFields fields;    // SetAll
  bool checkValid = false;  // SetAll: the check byte matched
};

// Cuts the bytes from the host into commands, whatever fragments they come
// in. Commands end in CR LF, except that "SETALL:" and "CNT:" are taken by
// their structure first: their raw bytes may hold CR, LF, NUL or '#'. Bytes
// that make no command come out as Unknown.
class CommandParser {
 public:
  // Longest stretch kept while waiting for a line end; beyond it is noise.
  static constexpr std::size_t kMaxPending = 256;

  std::vector<Command> feed(std::string_view bytes);
  // Bytes of a command still waiting for the rest.
  std::size_t pending() const { return pending_.size(); }

 private:
  // Appends what the front of pending_ makes; false when it needs more bytes.
  bool takeOne(std::vector<Command>& out);
  bool takeFramed(std::size_t length, std::vector<Command>& out);
  void takeUnknown(std::size_t length, std::vector<Command>& out);

  std::string pending_;
};

}  // namespace pondrix::sim
