#pragma once

#include "reader/reader_thread.h"

namespace pondrix {

// How the library is being unloaded right now; set by the platform's unload
// hook just before static teardown, Teardown::Normal otherwise.
Teardown unloadTeardown();
void setUnloadTeardown(Teardown how);

}  // namespace pondrix
