/*
 * Copies the library's weight text, with null turned into "", and polls that copy through waitFor
 * until it equals the expected text.
 */
#include "support/library_probe.h"

#include "support/process_probe.h"

namespace pondrix::reliability {

std::string currentReading(Library& library) {
  const char* weight = library.readings().stringWeight();
  return weight != nullptr ? weight : "";
}

bool waitForReading(Library& library, const std::string& expected, std::chrono::milliseconds deadline) {
  return waitFor(deadline, [&] { return currentReading(library) == expected; });
}

}  // namespace pondrix::reliability
