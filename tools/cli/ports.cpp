/*
 * Turns the library's port records into the lines of the ports listing. listPorts fetches the
 * records, portEntryOf joins what is known of one port into a single detail text, and runPorts
 * prints names and details in two columns. The list goes to stdout and the hint about unlisted
 * ports to stderr. A failed listing and an empty one look the same to runPorts, which returns 0
 * for both.
 */
#include "cli/ports.h"

#include <algorithm>
#include <cstdio>

namespace pondrix::cli {
namespace {

// Empty parts are dropped here, so callers can pass every field unchecked and no stray "; "
// appears.
void append(std::string& detail, const std::string& part) {
  if (part.empty()) return;
  detail += detail.empty() ? part : "; " + part;
}

// The mask keeps 16 bits, so the text has exactly four digits: 1027 gives "0403".
std::string hexId(int id) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id) & 0xffffu);
  return text;
}

std::string systemDeviceOf(const pondrix_port_info& port) {
  if (port.system_device[0] == '\0') return {};
  return (port.registered ? "registered: " : "-> ") + std::string(port.system_device);
}

}  // namespace

std::string usbDetail(const std::string& vendor, const std::string& product, const std::string& serial,
                      const std::string& manufacturer, const std::string& description) {
  std::string detail = "USB " + vendor + ":" + product;
  if (!serial.empty()) detail += " serial " + serial;
  std::string words = manufacturer;
  // Many adapters repeat the maker at the head of the product name.
  if (!description.empty() && description.rfind(manufacturer, 0) != 0) {
    words += words.empty() ? description : " " + description;
  } else if (!description.empty()) {
    // Reached when the product name already starts with the maker, and also when the maker is
    // empty, since an empty prefix matches at 0.
    words = description;
  }
  if (!words.empty()) detail += ", " + words;
  return detail;
}

PortEntry portEntryOf(const pondrix_port_info& port) {
  PortEntry entry{port.device, {}};
  if (port.port_number > 0) append(entry.detail, "--port " + std::to_string(port.port_number));
  append(entry.detail, systemDeviceOf(port));
  append(entry.detail, port.kind);
  append(entry.detail, port.friendly_name);
  if (port.usb) {
    append(entry.detail, usbDetail(hexId(port.usb_vendor), hexId(port.usb_product), port.serial_number,
                                   port.manufacturer, port.product));
  }
  append(entry.detail, port.link);
  return entry;
}

std::vector<PortEntry> listPorts() {
  std::size_t count = 0;
  std::vector<pondrix_port_info> ports;
  // Ports may come between the count and the copy: ask until all fitted.
  do {
    // The first pass offers no room and only learns the count. If the second finds more ports than
    // were counted, the loop grows the vector and asks again.
    ports.resize(count);
    for (pondrix_port_info& port : ports) pondrix_port_info_init(&port);
    if (pondrix_list_ports(ports.data(), ports.size(), &count) != PONDRIX_OK) return {};
  } while (count > ports.size());
  std::vector<PortEntry> entries;
  // Runs to count, not to ports.size(): if ports went away between the calls, the tail holds only
  // initialised records.
  for (std::size_t i = 0; i < count; ++i) entries.push_back(portEntryOf(ports[i]));
  return entries;
}

std::string unlistedPortHint(bool listedAny, bool windows) {
  if (windows) {
    return "A port not listed here can still be named: pondrix monitor COM5, pondrix detect COM5.";
  }
  if (listedAny) return {};
  return "A device not listed can still be named: pondrix monitor /dev/ttyUSB0, or tcp://host:port for a "
         "network serial server.";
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
      // The width covers every name, also those printed without detail, so all details start in
      // one column.
      std::printf("%-*s  %s\n", static_cast<int>(width), port.name.c_str(), port.detail.c_str());
    }
  }
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  // On stderr: stdout stays the list, one port a line, for a script.
  const std::string hint = unlistedPortHint(!ports.empty(), kWindows);
  // Flushed first so that the hint follows the list when both streams end in the same place.
  std::fflush(stdout);
  if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
  return 0;
}

}  // namespace pondrix::cli
