// Windows has no pseudo-terminals: the sim serves there over TCP only.
#include "sim/wire_port.h"

namespace pondrix::sim {

std::unique_ptr<WirePort> openPseudoTerminalPort(const std::string& link, const StopSignal&) {
  if (!link.empty()) {
    throw PortError(
        "--link makes a link to a pseudo-terminal, which Windows does not have: use --tcp HOST:PORT");
  }
  throw PortError(
      "on Windows pondrix-sim serves over TCP only: give --tcp HOST:PORT, for example --tcp 127.0.0.1:0");
}

}  // namespace pondrix::sim
