#pragma once

#include <cstddef>

#include "pondrix_session.h"
#include "session/reading_monitor.h"

namespace pondrix {

// A session snapshot in the public reading struct: the texts formatted as
// the compatibility functions format them, the flags from the status, and
// stable only while live. Fills the fields of the library's own size, or
// of reading.size when that is smaller (an older host's struct).
void fillReading(const SessionSnapshot& snapshot, pondrix_reading& reading);

// The size of the first pondrix_reading (1.1.0): hosts built against it
// still read, wait and command; they just do not see the later fields.
inline constexpr std::size_t kFirstReadingSize = offsetof(pondrix_reading, no_weight);

}  // namespace pondrix
