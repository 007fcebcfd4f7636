// Linux: every tty of a serial kind sysfs knows (USB adapters, CDC-ACM,
// on-board UARTs, Bluetooth RFCOMM, and the built-in UARTs that really
// exist: the kernel makes ttyS0..31 whatever the hardware, and reports type
// 0 for the empty ones), each with the USB device's ids, serial number and
// names found up its sysfs path, and the /dev/serial/by-id link naming it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "cli/ports.h"

namespace pondrix::cli {
namespace {

namespace fs = std::filesystem;

struct Kind {
  const char* prefix;
  const char* what;  // "" when the USB details say it
};

constexpr Kind kKinds[] = {
    {"ttyUSB", ""}, {"ttyACM", ""}, {"ttyAMA", "on-board UART"}, {"rfcomm", "Bluetooth RFCOMM"}, {"ttyS", ""},
};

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

// The USB device is the nearest parent of the tty's device with an idVendor.
std::string usbOf(const fs::path& ttyDir) {
  std::error_code error;
  fs::path at = fs::canonical(ttyDir / "device", error);
  for (; !error && !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (!fs::exists(at / "idVendor")) continue;
    return usbDetail(firstLine(at / "idVendor"), firstLine(at / "idProduct"), firstLine(at / "serial"),
                     firstLine(at / "manufacturer"), firstLine(at / "product"));
  }
  return {};
}

// by-id link targets, by the device they name.
std::map<std::string, std::string> byIdLinks(const fs::path& devDir) {
  std::map<std::string, std::string> links;
  std::error_code error;
  for (fs::directory_iterator it(devDir / "serial" / "by-id", error), end; !error && it != end;
       it.increment(error)) {
    std::error_code broken;
    const fs::path target = fs::canonical(it->path(), broken);
    if (!broken) links[target.filename().string()] = it->path().string();
  }
  return links;
}

void append(std::string& detail, const std::string& part) {
  if (part.empty()) return;
  detail += detail.empty() ? part : "; " + part;
}

std::string detailOf(const std::string& name, const Kind& kind, const fs::path& ttyDir,
                     const std::map<std::string, std::string>& links) {
  std::string detail;
  if (std::string(kind.prefix) == "ttyS")
    append(detail, "--port " + std::to_string(std::stoi(name.substr(4)) + 1));
  append(detail, kind.what);
  append(detail, usbOf(ttyDir));
  const auto link = links.find(name);
  if (link != links.end()) append(detail, link->second);
  return detail;
}

}  // namespace

std::vector<PortEntry> listPorts(const PortRoots& roots) {
  const fs::path classDir = fs::path(roots.sys) / "class" / "tty";
  const std::map<std::string, std::string> links = byIdLinks(roots.dev);
  std::vector<PortEntry> ports;
  for (const Kind& kind : kKinds) {
    for (const std::string& name : ttyNames(classDir, kind.prefix)) {
      const fs::path ttyDir = classDir / name;
      const bool uart = std::string(kind.prefix) == "ttyS";
      if (uart && firstLine(ttyDir / "type").find_first_not_of('0') == std::string::npos) continue;
      ports.push_back({(fs::path(roots.dev) / name).string(), detailOf(name, kind, ttyDir, links)});
    }
  }
  return ports;
}

}  // namespace pondrix::cli
