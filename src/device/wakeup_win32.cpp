/*
 * An auto-reset event holds the wake-up: signals sent before a wait merge into one, and the wait
 * that sees it consumes it, so a later wait blocks again.
 */
#include <windows.h>

#include <system_error>

#include "device/wakeup.h"

namespace pondrix {

Wakeup::Wakeup() : native_(reinterpret_cast<std::intptr_t>(CreateEventA(nullptr, FALSE, FALSE, nullptr))) {
  // CreateEventA reports failure as a null handle, not INVALID_HANDLE_VALUE, hence the test for
  // zero.
  if (native_ == 0)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
}

Wakeup::~Wakeup() { CloseHandle(reinterpret_cast<HANDLE>(native_)); }

void Wakeup::signal() { SetEvent(reinterpret_cast<HANDLE>(native_)); }

void Wakeup::drain() { ResetEvent(reinterpret_cast<HANDLE>(native_)); }

// An auto-reset event: a completed wait has already cleared it.
void Wakeup::sleep(std::chrono::milliseconds limit) {
  WaitForSingleObject(reinterpret_cast<HANDLE>(native_),
                      limit.count() < 0 ? INFINITE : static_cast<DWORD>(limit.count()));
}

}  // namespace pondrix
