// Pondrix.dll as a host program sees it: loaded with LoadLibrary from the
// program's own directory, each export resolved by name with GetProcAddress
// and called through a pointer declared with the header's calling convention.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "pondrix.h"
#include "pondrix_session.h"
#include "support/exports.h"

namespace pondrix::test {

using OpenPortCall = int(PONDRIX_CALL*)(int, int);
using IntCall = int(PONDRIX_CALL*)(void);
using TextCall = const char*(PONDRIX_CALL*)(void);
using ValueCall = int(PONDRIX_CALL*)(double);
using NumberCall = int(PONDRIX_CALL*)(int);

// Every export, resolved by name through the kit's one table.
using PondrixApi = ExportTable;

// The twenty names a host resolves.
extern const std::vector<std::string> kExportNames;
// The session API's names, exported beside them.
extern const std::vector<std::string> kSessionExportNames;

// Full path of the running program, of Pondrix.dll beside it, and of the
// library's test build (with the hooks of wine/test_hooks.h) below it.
std::string programPath();
std::string dllPath();
std::string hookedDllPath();

// Loaded on construction (throws naming what is missing), freed on
// destruction unless released or leaked before.
class LoadedDll {
 public:
  LoadedDll() : LoadedDll(dllPath()) {}
  explicit LoadedDll(const std::string& path);
  ~LoadedDll();
  LoadedDll(const LoadedDll&) = delete;
  LoadedDll& operator=(const LoadedDll&) = delete;

  const PondrixApi& api() const { return api_; }
  HMODULE module() const { return module_; }
  // FreeLibrary now; true when it reported success.
  bool release();

 private:
  HMODULE module_ = nullptr;
  PondrixApi api_;
};

// The session functions the host tests call, resolved by name from a
// loaded module; nullopt when one is missing.
struct SessionCalls {
  decltype(&pondrix_options_init) optionsInit;
  decltype(&pondrix_reading_init) readingInit;
  decltype(&pondrix_open) open;
  decltype(&pondrix_close) close;
  decltype(&pondrix_read) read;
  decltype(&pondrix_wait) wait;
  decltype(&pondrix_preset_tare) presetTare;
  decltype(&pondrix_calibrate) calibrate;
};
std::optional<SessionCalls> sessionCallsOf(HMODULE module);

struct PortCalls {
  decltype(&pondrix_port_info_init) infoInit;
  decltype(&pondrix_list_ports) list;
};
std::optional<PortCalls> portCallsOf(HMODULE module);

// Every name in the module's export directory, and its count of exported
// functions (names and bare ordinals).
struct ExportDirectory {
  std::vector<std::string> names;
  DWORD functionCount = 0;
};
ExportDirectory exportTableOf(HMODULE module);

}  // namespace pondrix::test
