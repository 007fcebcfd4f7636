// The serial ports present on this machine, with what the system knows of
// each; pondrix_list_ports hands them to hosts, `pondrix ports` prints them.
#pragma once

#include <string>
#include <vector>

namespace pondrix {

struct PortInfo {
  std::string device;  // what pondrix_open takes
  int portNumber = 0;  // n of COMn / ttyS(n-1); 0 when none
  std::string kind;    // "on-board UART", "Bluetooth RFCOMM", ""
  std::string link;    // the /dev/serial/by-id link naming it
  std::string systemDevice;
  bool registered = false;
  std::string friendlyName;
  bool usb = false;
  int usbVendor = -1;
  int usbProduct = -1;
  std::string serialNumber;
  std::string manufacturer;
  std::string product;
};

// Where the system describes its devices (Linux); tests point these at a
// tree of their own. Windows reads its registry and ignores them.
struct PortRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

std::vector<PortInfo> listPorts(const PortRoots& roots = {});

}  // namespace pondrix
