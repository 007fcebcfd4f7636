#pragma once

#include <string>

#include "common/unique_fd.h"

namespace pondrix::sim {

// The scale's end of a pseudo-terminal pair, in raw mode. A descriptor of
// the host's end is kept open too: without it the master reports hangup
// and EIO whenever no host has the device open, and a host that closes
// and reopens would look like an unplugged cable.
class PseudoTerminal {
 public:
  // Throws std::system_error.
  PseudoTerminal();

  int master() const { return master_.get(); }
  const std::string& devicePath() const { return devicePath_; }
  // Closes both ends, as an unplugged adapter would.
  void hangup();

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string devicePath_;
};

}  // namespace pondrix::sim
