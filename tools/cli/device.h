// Reaching the scale's device through the library, and saying in one
// sentence why that failed. The library only answers -1 or 2, so the cause
// is found afterwards by looking at the device from outside.
#pragma once

#include <string>

#include "invocation.h"

namespace pondrix::cli {

// What the user knows the device as, e.g. "/dev/ttyUSB0" or "COM9".
std::string deviceName(const Target& target);

// OpenPort or OpenDevice: 1, -1 or 2 as the library returns them.
int openDevice(const Target& target);

// Why an open that returned -1 failed. Call it after CloseScale, so the
// library holds nothing that would look busy.
std::string explainOpenFailure(const Target& target);

}  // namespace pondrix::cli
