// Small conveniences for driving a pondrix::Library the way a host does.
#pragma once

#include <chrono>
#include <string>

#include "api/library.h"

namespace pondrix::reliability {

// The current GetStringWeight answer, "" for none.
std::string currentReading(Library& library);

// Waits until GetStringWeight answers `expected`.
bool waitForReading(Library& library, const std::string& expected, std::chrono::milliseconds deadline);

}  // namespace pondrix::reliability
