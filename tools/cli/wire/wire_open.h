// Opening the line for the technician's tools, with the sentence a
// session's open failure gets (and the holder of a busy port).
#pragma once

#include <memory>
#include <string>

#include "cli/invocation.h"
#include "cli/wire/wire_listener.h"

namespace pondrix::cli {

// The sentence for a failed open of device (as the user named it).
std::string wireOpenFailure(const std::string& name, const std::string& device, int baud,
                            const WireOpenError& why);

// Throws UserError with that sentence; nullptr when stop came first.
std::unique_ptr<WireListener> openWire(const Target& target, const WireOpenOptions& options, WireStop& stop);

}  // namespace pondrix::cli
