#include "cli/ports.h"

#include <algorithm>
#include <cstdio>

namespace pondrix::cli {

std::string usbDetail(const std::string& vendor, const std::string& product, const std::string& serial,
                      const std::string& manufacturer, const std::string& description) {
  std::string detail = "USB " + vendor + ":" + product;
  if (!serial.empty()) detail += " serial " + serial;
  std::string words = manufacturer;
  // Many adapters repeat the maker at the head of the product name.
  if (!description.empty() && description.rfind(manufacturer, 0) != 0) {
    words += words.empty() ? description : " " + description;
  } else if (!description.empty()) {
    words = description;
  }
  if (!words.empty()) detail += ", " + words;
  return detail;
}

int runPorts() {
  const std::vector<PortEntry> ports = listPorts();
  if (ports.empty()) std::printf("No serial devices found.\n");
  std::size_t width = 0;
  for (const PortEntry& port : ports) width = std::max(width, port.name.size());
  for (const PortEntry& port : ports) {
    if (port.detail.empty()) {
      std::printf("%s\n", port.name.c_str());
    } else {
      std::printf("%-*s  %s\n", static_cast<int>(width), port.name.c_str(), port.detail.c_str());
    }
  }
  return 0;
}

}  // namespace pondrix::cli
