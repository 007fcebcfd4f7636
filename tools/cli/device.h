// The platform's part of reaching a scale: what a port number is called
// here, and what the system's error codes say beyond the library's kind.
#pragma once

#include <optional>
#include <string>

#include "cli/invocation.h"

namespace pondrix::cli {

// The name the session opens: the device as given, or for --port N this
// platform's name of port N ("COM9"; "/dev/ttyS8" on Linux).
std::string deviceName(const Target& target);

// What the user knows the device as, e.g. "/dev/ttyS8 (port 9)".
std::string displayName(const Target& target);

// A clause for an open failure with this system code, when the code tells
// more than the library's error kind ("is not a serial device").
std::optional<std::string> openFailureHint(int osCode);

}  // namespace pondrix::cli
