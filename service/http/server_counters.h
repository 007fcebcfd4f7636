#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace pondrix::serve {

// What the server knows that the routes report in /metrics.
struct ServerCounters {
  std::size_t connections = 0;
  std::map<std::string, std::size_t> streams;  // per scale
  std::size_t heldStreams = 0;                 // by the hold gate
  std::size_t heldWaits = 0;
  std::uint64_t requests = 0;
  std::uint64_t refused = 0;  // by the access rules or the limits
};

}  // namespace pondrix::serve
