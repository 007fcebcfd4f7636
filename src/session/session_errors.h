#pragma once

#include "device/device_error.h"

namespace pondrix {

// The pondrix_error code of a device failure.
int errorCodeOf(DeviceErrorKind kind);

}  // namespace pondrix
