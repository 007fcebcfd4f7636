// pondrix.exe delay-loads libmosquitto.dll, so every other command runs
// without it; a call into a DLL that cannot be loaded would end the
// process, so it is loaded here first, from beside pondrix.exe.
#include <windows.h>

#include <string>

#include "service/config/serve_config.h"
#include "service/mqtt/broker_library.h"

namespace pondrix::mqtt {

void requireBrokerLibrary() {
  // As the delay-load helper will look for it (beside pondrix.exe first);
  // kept loaded, so the helper finds it loaded.
  if (LoadLibraryW(L"libmosquitto.dll")) return;
  const DWORD code = GetLastError();
  throw serve::ConfigError(
      "pondrix.exe cannot load libmosquitto.dll (Windows error " + std::to_string(code) +
      "): put libmosquitto.dll, libssl-3*.dll and libcrypto-3*.dll from the Pondrix archive beside "
      "pondrix.exe, or leave out --mqtt.");
}

}  // namespace pondrix::mqtt
