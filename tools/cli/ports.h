// `pondrix ports`: the serial devices present on this machine, with what
// the system knows about each.
#pragma once

#include <string>
#include <vector>

namespace pondrix::cli {

struct PortEntry {
  std::string name;    // what to pass: a device path or "COMn"
  std::string detail;  // USB ids, serial number, description, --port N, links; or ""
};

// Where the system describes its devices; tests point these at a tree of
// their own.
struct PortRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

std::vector<PortEntry> listPorts(const PortRoots& roots = {});

// "USB 0403:6001 serial A600XYZ, FTDI FT232R USB UART"
std::string usbDetail(const std::string& vendor, const std::string& product, const std::string& serial,
                      const std::string& manufacturer, const std::string& description);

int runPorts();

}  // namespace pondrix::cli
