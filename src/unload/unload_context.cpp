#include "unload/unload_context.h"

#include <atomic>

namespace pondrix {
namespace {

std::atomic<Teardown> currentTeardown{Teardown::Normal};

}  // namespace

Teardown unloadTeardown() { return currentTeardown; }
void setUnloadTeardown(Teardown how) { currentTeardown = how; }

}  // namespace pondrix
