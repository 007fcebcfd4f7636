// Small conveniences for reading the library the way a host does: through
// pondrix::Library directly, or through the exports of a loaded libpondrix.so.
#pragma once

#include <chrono>
#include <string>

#include "compat/library.h"
#include "support/host_library.h"

namespace pondrix::reliability {

using test::HostLibrary;

// The current GetStringWeight answer, "" for none.
std::string currentReading(Library& library);
std::string currentReading(HostLibrary& library);

// Waits until GetStringWeight answers `expected`.
bool waitForReading(Library& library, const std::string& expected, std::chrono::milliseconds deadline);
bool waitForReading(HostLibrary& library, const std::string& expected, std::chrono::milliseconds deadline);

}  // namespace pondrix::reliability
