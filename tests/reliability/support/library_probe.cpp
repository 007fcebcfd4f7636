/*
 * Turns the reading from either form of the library into a std::string, which the two waits poll
 * until it matches or time runs out.
 */
#include "reliability/support/library_probe.h"

#include "support/waiting.h"

namespace pondrix::reliability {
namespace {

// Building a std::string from null is undefined, so null becomes "", which also lets a wait expect
// no reading.
std::string textOf(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::string currentReading(Library& library) { return textOf(library.readings().stringWeight()); }

std::string currentReading(HostLibrary& library) { return textOf(library.GetStringWeight()); }

bool waitForReading(Library& library, const std::string& expected, std::chrono::milliseconds deadline) {
  return test::eventually([&] { return currentReading(library) == expected; }, deadline);
}

bool waitForReading(HostLibrary& library, const std::string& expected, std::chrono::milliseconds deadline) {
  return test::eventually([&] { return currentReading(library) == expected; }, deadline);
}

}  // namespace pondrix::reliability
