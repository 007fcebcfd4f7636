// `pondrix ports`: the serial devices present on this machine.
#pragma once

#include <string>
#include <vector>

namespace pondrix::cli {

struct PortEntry {
  std::string name;    // what to pass: a device path or "COMn"
  std::string detail;  // where a link points, the --port number, or ""
};

std::vector<PortEntry> listPorts();

int runPorts();

}  // namespace pondrix::cli
