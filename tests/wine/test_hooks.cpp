// The hooks of the library's test build, compiled into hooked/Pondrix.dll
// only; wine/test_hooks.h says how a scenario sets them.
#include "device/test_hooks.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "unload/unload_context.h"
#include "wine/test_hooks.h"

namespace pondrix::hook {
namespace {

std::string environment(const char* name) {
  char value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  // For a value too long for the buffer, the call returns the size needed, so that value reads as
  // empty, like an unset one.
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

[[noreturn]] void stallReading(const std::string& eventName) {
  const HANDLE stalled = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName.c_str());
  if (stalled) SetEvent(stalled);
  // Never returns, so whatever lock the calling thread holds stays held until the process ends.
  for (;;) Sleep(INFINITE);
}

}  // namespace

void reach(Point point) {
  switch (point) {
    case Point::kTakingPortLock:
      // Taking the lock during any other teardown, or none, passes untouched.
      if (unloadTeardown() == Teardown::ProcessExit)
        TerminateProcess(GetCurrentProcess(), test::kTookPortLockAtExit);
      return;
    case Point::kReadingUnderPortLock: {
      const std::string eventName = environment(test::kStallReadEvent);
      if (!eventName.empty()) stallReading(eventName);
      return;
    }
    case Point::kStartingReader:
      // An int slips past handlers for std::exception; only catch (...) or catch (int) stops it.
      if (!environment(test::kThrowAtReaderStart).empty()) throw 42;
      return;
  }
}

int lingerAfterBodyDone() {
  const std::string value = environment(test::kLingerAfterBodyDone);
  // -1 means unset, distinct from "0", which is a linger of its own.
  return value.empty() ? -1 : std::atoi(value.c_str());
}

}  // namespace pondrix::hook
