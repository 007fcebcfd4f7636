// DllMain runs before the runtime's static teardown on detach. It records
// whether this is FreeLibrary (inside the loader lock: the reader can end
// its loop but not finish exiting) or process exit (the reader is gone).
#include <windows.h>

#include "unload/unload_context.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) {
    pondrix::setUnloadTeardown(reserved != nullptr ? pondrix::Teardown::ProcessExit
                                                   : pondrix::Teardown::LoaderLocked);
  }
  return TRUE;
}
