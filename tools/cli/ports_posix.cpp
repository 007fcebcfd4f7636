// Linux: stable names under /dev/serial/by-id first, then USB adapters and
// CDC-ACM devices, then the built-in UARTs that really exist (the kernel
// makes /dev/ttyS0..31 whatever the hardware; sysfs reports type 0 for the
// empty ones).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ports.h"

namespace pondrix::cli {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> entries(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  return found;
}

bool uartPresent(const std::string& name) {
  std::ifstream type("/sys/class/tty/" + name + "/type");
  int value = 0;
  return type >> value && value != 0;
}

void addLinks(std::vector<PortEntry>& ports) {
  for (const fs::path& link : entries("/dev/serial/by-id", "")) {
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    ports.push_back({link.string(), error ? "(dangling link)" : "-> " + target.string()});
  }
}

void addDevices(std::vector<PortEntry>& ports, const std::string& prefix) {
  for (const fs::path& device : entries("/dev", prefix)) ports.push_back({device.string(), ""});
}

void addUarts(std::vector<PortEntry>& ports) {
  for (const fs::path& device : entries("/dev", "ttyS")) {
    const std::string name = device.filename().string();
    const std::string index = name.substr(4);
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos || !uartPresent(name)) continue;
    ports.push_back({device.string(), "--port " + std::to_string(std::stoi(index) + 1)});
  }
}

}  // namespace

std::vector<PortEntry> listPorts() {
  std::vector<PortEntry> ports;
  addLinks(ports);
  addDevices(ports, "ttyUSB");
  addDevices(ports, "ttyACM");
  addUarts(ports);
  return ports;
}

}  // namespace pondrix::cli
