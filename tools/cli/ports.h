// `pondrix ports`: the serial devices present on this machine, as the
// library lists them, with what the system knows about each.
#pragma once

#include <string>
#include <vector>

#include "pondrix_session.h"

namespace pondrix::cli {

struct PortEntry {
  std::string name;    // what to pass: a device path or "COMn"
  std::string detail;  // --port N, the system's device, USB ids and names, links; or ""
};

// One line's worth of a listed port.
PortEntry portEntryOf(const pondrix_port_info& port);

// The library's list; empty when it could not list any.
std::vector<PortEntry> listPorts();

// "USB 0403:6001 serial A600XYZ, FTDI FT232R USB UART"
std::string usbDetail(const std::string& vendor, const std::string& product, const std::string& serial,
                      const std::string& manufacturer, const std::string& description);

// What to tell the user beside the list, or "": that a port not listed can
// still be named. Windows lists the ports its registry knows, so a port
// linked by hand (Wine's dosdevices\com5, some virtual port drivers) opens
// by name without being listed; elsewhere only an empty list needs the word.
std::string unlistedPortHint(bool listedAny, bool windows);

int runPorts();

}  // namespace pondrix::cli
