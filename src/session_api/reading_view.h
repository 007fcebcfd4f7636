#pragma once

#include "pondrix_session.h"
#include "session/reading_monitor.h"

namespace pondrix {

// A session snapshot in the public reading struct: the texts formatted as
// the compatibility functions format them, the flags from the status, and
// stable only while live. Fills the fields of the library's own size.
void fillReading(const SessionSnapshot& snapshot, pondrix_reading& reading);

}  // namespace pondrix
