#include "ports.h"

#include <cstdio>

namespace pondrix::cli {

int runPorts() {
  const std::vector<PortEntry> ports = listPorts();
  if (ports.empty()) std::printf("No serial devices found.\n");
  for (const PortEntry& port : ports) {
    if (port.detail.empty()) {
      std::printf("%s\n", port.name.c_str());
    } else {
      std::printf("%-40s %s\n", port.name.c_str(), port.detail.c_str());
    }
  }
  return 0;
}

}  // namespace pondrix::cli
