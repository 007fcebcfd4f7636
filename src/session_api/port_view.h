#pragma once

#include <cstddef>
#include <vector>

#include "device/port_list.h"
#include "pondrix_session.h"

namespace pondrix {

// One port in the public struct, texts cut to fit and NUL-terminated.
void fillPortInfo(const PortInfo& found, pondrix_port_info& port);

// pondrix_list_ports' contract over a list already made: fills what fits
// the caller's array, stepping by ports[0].size, and counts them all.
int copyPorts(const std::vector<PortInfo>& found, pondrix_port_info* ports, std::size_t capacity,
              std::size_t* count);

}  // namespace pondrix
