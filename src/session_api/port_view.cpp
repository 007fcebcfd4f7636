/*
 * Copies a list of found ports into the caller's C array, stepping by the size the caller put in
 * its first element, so a host whose struct is longer than this library's still gets each port at
 * the right place. The sizes are checked before any entry is written, and the count is set last,
 * on success.
 */
#include "session_api/port_view.h"

#include <cstring>
#include <string>

#include "protocol/fixed_text.h"

namespace pondrix {
namespace {

// With a caller's size of 400, index 2 lies 800 bytes in; ports[2] would step by this library's
// struct size instead.
pondrix_port_info* element(pondrix_port_info* ports, std::size_t index) {
  return reinterpret_cast<pondrix_port_info*>(reinterpret_cast<char*>(ports) + index * ports[0].size);
}

}  // namespace

void fillPortInfo(const PortInfo& found, pondrix_port_info& port) {
  copyText(port.device, found.device);
  port.port_number = found.portNumber;
  copyText(port.kind, found.kind);
  copyText(port.link, found.link);
  copyText(port.system_device, found.systemDevice);
  port.registered = found.registered ? 1 : 0;
  copyText(port.friendly_name, found.friendlyName);
  port.usb = found.usb ? 1 : 0;
  port.usb_vendor = found.usbVendor;
  port.usb_product = found.usbProduct;
  copyText(port.serial_number, found.serialNumber);
  copyText(port.manufacturer, found.manufacturer);
  copyText(port.product, found.product);
}

int copyPorts(const std::vector<PortInfo>& found, pondrix_port_info* ports, std::size_t capacity,
              std::size_t* count) {
  if (count == nullptr || (capacity > 0 && ports == nullptr)) return PONDRIX_ERR_INVALID_ARGUMENT;
  if (capacity > 0 && ports[0].size < sizeof(pondrix_port_info)) return PONDRIX_ERR_INVALID_ARGUMENT;
  // Five ports and room for three fill three and report five; capacity 0 just counts.
  const std::size_t filled = found.size() < capacity ? found.size() : capacity;
  for (std::size_t i = 0; i < filled; ++i) {
    // Checked in a pass of its own, so a mismatch leaves the entries as they were.
    if (element(ports, i)->size != ports[0].size) return PONDRIX_ERR_INVALID_ARGUMENT;
  }
  for (std::size_t i = 0; i < filled; ++i) fillPortInfo(found[i], *element(ports, i));
  *count = found.size();
  return PONDRIX_OK;
}

}  // namespace pondrix
