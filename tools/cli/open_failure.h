// Why a device could not be opened, in one sentence, from the library's
// error code and the system's text it captured at the failing call.
#pragma once

#include <optional>
#include <string>

namespace pondrix::cli {

struct OpenFailure {
  std::string name;  // as the user gave it
  int baud = 9600;
  int error = 0;        // a pondrix_error
  std::string message;  // pondrix_error_info's message: the system's text or the library's
  // A platform's reading of the system's code, when it knows better (e.g.
  // "is not a serial device" for ENOTTY).
  std::optional<std::string> hint;
  // Who holds a busy port ("minicom (pid 4242)"), when the system says.
  std::optional<std::string> holder;
  // Busy by a program that has the port open without a lock: the tools
  // that only listen may open it beside that program when asked to.
  bool openableAnyway = false;
};

std::string openFailureSentence(const OpenFailure& failure);

// kExitUsage when the name itself is wrong (a malformed address, an
// unknown scheme): the command line was the mistake. kExitFailure when a
// well-formed device could not be opened.
int openFailureExitCode(const OpenFailure& failure);

// True for "COM3", "com12" and "\\.\COM12": names the user thinks of as ports.
bool isPortName(const std::string& name);

// True for "tcp://host:port": a network serial converter, which sets the
// line's rate and framing itself.
bool isNetworkDevice(const std::string& name);

}  // namespace pondrix::cli
