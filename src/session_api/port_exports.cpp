// The port listing's exports: nothing but the listing itself may fail, and
// no failure crosses into the host.
#include <new>

#include "device/port_list.h"
#include "pondrix_session.h"
#include "session_api/port_view.h"

extern "C" {

void PONDRIX_CALL pondrix_port_info_init(pondrix_port_info* port) {
  if (port == nullptr) return;
  *port = pondrix_port_info{};
  port->size = sizeof *port;
  port->usb_vendor = -1;
  port->usb_product = -1;
}

int PONDRIX_CALL pondrix_list_ports(pondrix_port_info* ports, size_t capacity, size_t* count) {
  try {
    return pondrix::copyPorts(pondrix::listPorts(), ports, capacity, count);
  } catch (const std::bad_alloc&) {
    return PONDRIX_ERR_NO_MEMORY;
  } catch (...) {
    return PONDRIX_ERR_IO;
  }
}

}  // extern "C"
