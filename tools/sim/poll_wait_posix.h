// The one blocking wait of the POSIX ports: ppoll over their descriptors
// and the stop signal's.
#pragma once

#include <poll.h>

#include <optional>
#include <vector>

namespace pondrix::sim {

// Waits up to `seconds` (nullopt: no limit); an interrupted wait returns
// with no events. Throws std::system_error.
void pollFor(std::vector<pollfd>& fds, std::optional<double> seconds);

}  // namespace pondrix::sim
