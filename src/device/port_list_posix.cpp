// Linux: every tty of a serial kind sysfs knows (USB adapters, CDC-ACM,
// on-board UARTs, Bluetooth RFCOMM, and the built-in UARTs that really
// exist: the kernel makes ttyS0..31 whatever the hardware, and reports type
// 0 for the empty ones), each with the USB device's ids, serial number and
// names found up its sysfs path, and the /dev/serial/by-id link naming it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>

#include "device/port_list.h"

namespace pondrix {
namespace {

namespace fs = std::filesystem;

struct Kind {
  const char* prefix;
  const char* what;  // "" when the USB details say it
};

constexpr Kind kKinds[] = {
    {"ttyUSB", ""}, {"ttyACM", ""}, {"ttyAMA", "on-board UART"}, {"rfcomm", "Bluetooth RFCOMM"}, {"ttyS", ""},
};
constexpr std::string_view kBuiltInUart = "ttyS";

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool byNumber(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::vector<std::string> ttyNames(const fs::path& classDir, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it(classDir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string rest = name.substr(std::min(name.size(), prefix.size()));
    if (name.rfind(prefix, 0) == 0 && !rest.empty() &&
        rest.find_first_not_of("0123456789") == std::string::npos) {
      found.push_back(name);
    }
  }
  std::sort(found.begin(), found.end(), byNumber);
  return found;
}

// sysfs writes the ids as four hex digits; anything else is no id.
int hexId(const std::string& text) {
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return -1;
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

// The USB device is the nearest parent of the tty's device with an idVendor.
void addUsb(const fs::path& ttyDir, PortInfo& port) {
  std::error_code error;
  fs::path at = fs::canonical(ttyDir / "device", error);
  for (; !error && !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (!fs::exists(at / "idVendor")) continue;
    port.usb = true;
    port.usbVendor = hexId(firstLine(at / "idVendor"));
    port.usbProduct = hexId(firstLine(at / "idProduct"));
    port.serialNumber = firstLine(at / "serial");
    port.manufacturer = firstLine(at / "manufacturer");
    port.product = firstLine(at / "product");
    return;
  }
}

// by-id link paths, by the name of the device they point to. udev makes
// each a single relative hop to the node ("../../ttyUSB0"), so the link is
// read, not followed to the end: the node may itself be a link.
std::map<std::string, std::string> byIdLinks(const fs::path& devDir) {
  std::map<std::string, std::string> links;
  std::error_code error;
  for (fs::directory_iterator it(devDir / "serial" / "by-id", error), end; !error && it != end;
       it.increment(error)) {
    std::error_code notLink;
    const fs::path target = fs::read_symlink(it->path(), notLink);
    if (notLink) continue;
    const fs::path node = (it->path().parent_path() / target).lexically_normal();
    std::error_code missing;
    if (fs::exists(node, missing)) links[node.filename().string()] = it->path().string();
  }
  return links;
}

PortInfo portOf(const std::string& name, const Kind& kind, const fs::path& ttyDir, const fs::path& devDir,
                const std::map<std::string, std::string>& links) {
  PortInfo port;
  port.device = (devDir / name).string();
  if (kind.prefix == kBuiltInUart) port.portNumber = std::atoi(name.c_str() + kBuiltInUart.size()) + 1;
  port.kind = kind.what;
  addUsb(ttyDir, port);
  const auto link = links.find(name);
  if (link != links.end()) port.link = link->second;
  return port;
}

}  // namespace

std::vector<PortInfo> listPorts(const PortRoots& roots) {
  const fs::path classDir = fs::path(roots.sys) / "class" / "tty";
  const std::map<std::string, std::string> links = byIdLinks(roots.dev);
  std::vector<PortInfo> ports;
  for (const Kind& kind : kKinds) {
    for (const std::string& name : ttyNames(classDir, kind.prefix)) {
      const fs::path ttyDir = classDir / name;
      const bool uart = kind.prefix == kBuiltInUart;
      if (uart && firstLine(ttyDir / "type").find_first_not_of('0') == std::string::npos) continue;
      ports.push_back(portOf(name, kind, ttyDir, roots.dev, links));
    }
  }
  return ports;
}

}  // namespace pondrix
