// A failure the user can act on: one sentence for stderr and an exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace pondrix::cli {

constexpr int kExitFailure = 1;  // the device or the scale let us down
constexpr int kExitUsage = 2;    // the command line was wrong
// The scale's protocol has no such command (nothing was sent), and the
// scale answered that it cannot do it now: neither is a failed device.
constexpr int kExitUnsupported = 3;
constexpr int kExitScaleRefused = 4;
// Ctrl-C during a wait for one result; a live view ends with 0 instead.
constexpr int kExitInterrupted = 130;

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& sentence, int exitCode = kExitFailure)
      : std::runtime_error(sentence), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

}  // namespace pondrix::cli
