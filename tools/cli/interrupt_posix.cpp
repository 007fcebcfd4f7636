#include <signal.h>

#include "cli/interrupt.h"

namespace pondrix::cli {
namespace {

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

}  // namespace

void watchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool interrupted() { return stopRequested != 0; }

void requestStop() { stopRequested = 1; }

}  // namespace pondrix::cli
