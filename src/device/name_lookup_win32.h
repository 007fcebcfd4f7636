#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <string>

#include "device/device_error.h"
#include "device/open_interrupt.h"

namespace pondrix {

struct AddressListFree {
  void operator()(ADDRINFOEXW* list) const { FreeAddrInfoExW(list); }
};
using AddressList = std::unique_ptr<ADDRINFOEXW, AddressListFree>;

// The stream addresses of host:port, looked up by deadline. Where Windows
// looks names up asynchronously (8 and later), a resolver that never answers
// holds neither the open nor a close: the lookup is cancelled, or abandoned
// to Winsock, at the deadline or when interrupted. Windows 7 refuses an
// asynchronous lookup; there the lookup blocks as long as the system's own
// resolver timeout. nullptr with why set, or when interrupted.
AddressList lookUpStreamAddresses(const std::string& host, int port, OpenDeadline deadline,
                                  const OpenInterrupt& interrupt, DeviceError& why);

}  // namespace pondrix
