#pragma once

#include <netdb.h>

#include <memory>
#include <string>

#include "device/device_error.h"
#include "device/open_interrupt.h"

namespace pondrix {

struct AddressListFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The stream addresses of host:port, looked up by deadline. A resolver that
// never answers holds neither the open nor a close: the lookup runs inside
// the C library's own threads and is abandoned at the deadline or when
// interrupted. nullptr with why set (NotFound, Timeout), or when
// interrupted.
AddressList lookUpStreamAddresses(const std::string& host, int port, OpenDeadline deadline,
                                  const OpenInterrupt& interrupt, DeviceError& why);

}  // namespace pondrix
