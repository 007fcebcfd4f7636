// The console's control handler runs on a thread of its own; it only
// raises the flag the main loop polls.
#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

namespace pondrix::cli {
namespace {

std::atomic<bool> stopRequested{false};

BOOL WINAPI requestStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  stopRequested = true;
  return TRUE;
}

}  // namespace

void watchInterrupts() { SetConsoleCtrlHandler(requestStop, TRUE); }

bool interrupted() { return stopRequested; }

void requestStop() { stopRequested = true; }

}  // namespace pondrix::cli
