// Ctrl+C, Ctrl+Break and closing the console set an event that the port's
// wait watches, so the sim ends through its loop as on SIGINT elsewhere.
#include <windows.h>

#include <stdexcept>

#include "sim/wire_port.h"

namespace pondrix::sim {
namespace {

// The console handler is a plain function: it reaches the event through here.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: SetEvent(stopEvent); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

StopSignal::StopSignal() : handle_(0) {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) throw std::runtime_error("CreateEvent failed");
  handle_ = reinterpret_cast<std::intptr_t>(stopEvent);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignal::~StopSignal() {
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  CloseHandle(stopEvent);
  stopEvent = nullptr;
}

}  // namespace pondrix::sim
