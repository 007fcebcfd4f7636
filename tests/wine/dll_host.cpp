/*
 * Loads a DLL with LoadLibrary and turns its exports into typed pointer tables, or reads its
 * export directory straight from the mapped image. LoadedDll holds one reference to the module:
 * construction ends with a filled table or an exception, and release() gives the reference up
 * once, whether the host or the destructor calls it. The session and port tables are looked up
 * through a handle the caller keeps, so their pointers are good only while that module stays
 * loaded. Library paths are built from the running program's location, not from the working
 * directory.
 */
#include "wine/dll_host.h"

#include <stdexcept>
#include <type_traits>

namespace pondrix::test {
namespace {

// A host writes its own pointer types; they must agree with the header's
// declarations, calling convention included.
static_assert(std::is_same_v<OpenPortCall, decltype(&::OpenPort)>);
static_assert(std::is_same_v<IntCall, decltype(&::CloseScale)>);
static_assert(std::is_same_v<TextCall, decltype(&::GetStringWeight)>);
static_assert(std::is_same_v<ValueCall, decltype(&::SetPreTare)>);
static_assert(std::is_same_v<NumberCall, decltype(&::SetDeceimalNumber)>);

// Keeps the trailing separator, so a file name can be appended: "C:\t\host.exe" gives "C:\t\".
// Without a separator npos + 1 wraps to 0 and the result is empty.
std::string directoryOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

template <typename Call>
bool resolveCall(HMODULE module, const char* name, Call& slot) {
  // GetProcAddress knows nothing of the signature, so the slot's declared type alone decides how
  // the export is called. GCC accepts void (*)() as a neutral step between unlike function pointer
  // types without a cast warning.
  slot = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  return slot != nullptr;
}

}  // namespace

const std::vector<std::string> kExportNames = exportNames();

const std::vector<std::string> kSessionExportNames = {
    "pondrix_strerror",
    "pondrix_error_name",
    "pondrix_version",
    "pondrix_state_name",
    "pondrix_options_init",
    "pondrix_error_info_init",
    "pondrix_reading_init",
    "pondrix_settings_init",
    "pondrix_open",
    "pondrix_close",
    "pondrix_last_error",
    "pondrix_read",
    "pondrix_wait",
    "pondrix_set_callback",
    "pondrix_zero",
    "pondrix_force_zero",
    "pondrix_tare",
    "pondrix_zero_point",
    "pondrix_preset_tare",
    "pondrix_calibrate",
    "pondrix_command",
    "pondrix_send_command",
    "pondrix_command_outcome",
    "pondrix_request_settings",
    "pondrix_get_settings",
    "pondrix_send_settings",
    "pondrix_identify",
    "pondrix_line_statistics_init",
    "pondrix_get_line_statistics",
    "pondrix_port_info_init",
    "pondrix_list_ports",
    "pondrix_sale_rules_init",
    "pondrix_set_sale_rules",
    "pondrix_wait_sale_ready",
    "pondrix_take_sale",
    "pondrix_sale_reason_name",
    "pondrix_sale_reason_text",
    "pondrix_protocol_name",
    "pondrix_clear_tare",
    "pondrix_options_init_size",
    "pondrix_reading_init_size",
};

LoadedDll::LoadedDll(const std::string& path) {
  module_ = LoadLibraryA(path.c_str());
  if (!module_) throw std::runtime_error("LoadLibrary failed for " + path);
  const std::string missing =
      resolveExports(api_, [this](const char* name) { return GetProcAddress(module_, name); });
  // No destructor runs for an object whose constructor throws, so the module must be freed here.
  if (!missing.empty()) {
    FreeLibrary(module_);
    throw std::runtime_error("Pondrix.dll lacks: " + missing);
  }
}

LoadedDll::~LoadedDll() { release(); }

bool LoadedDll::release() {
  if (!module_) return false;
  const bool freed = FreeLibrary(module_) != 0;
  module_ = nullptr;
  // The old pointers may now lead into unmapped memory, so api() must stop handing them out.
  api_ = PondrixApi{};
  return freed;
}

std::optional<SessionCalls> sessionCallsOf(HMODULE module) {
  SessionCalls calls{};
  const bool all =
      resolveCall(module, "pondrix_options_init", calls.optionsInit) &&
      resolveCall(module, "pondrix_reading_init", calls.readingInit) &&
      resolveCall(module, "pondrix_open", calls.open) && resolveCall(module, "pondrix_close", calls.close) &&
      resolveCall(module, "pondrix_read", calls.read) && resolveCall(module, "pondrix_wait", calls.wait) &&
      resolveCall(module, "pondrix_preset_tare", calls.presetTare) &&
      resolveCall(module, "pondrix_calibrate", calls.calibrate);
  if (!all) return std::nullopt;
  return calls;
}

std::optional<PortCalls> portCallsOf(HMODULE module) {
  PortCalls calls{};
  if (!resolveCall(module, "pondrix_port_info_init", calls.infoInit) ||
      !resolveCall(module, "pondrix_list_ports", calls.list))
    return std::nullopt;
  return calls;
}

// A module handle is the image's base address, and the header fields used here are offsets from
// it. The module must be mapped as an image, as LoadLibrary does. Names are copied, so the result
// outlives the module.
ExportDirectory exportTableOf(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ExportDirectory table;
  if (entry.VirtualAddress == 0) return table;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    table.names.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  }
  table.functionCount = exports->NumberOfFunctions;
  return table;
}

std::string programPath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path that does not fit is cut and reported as the full buffer size, so a length of MAX_PATH
  // is a failure too.
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("GetModuleFileName failed");
  return std::string(path, length);
}

std::string dllPath() { return directoryOf(programPath()) + "Pondrix.dll"; }
// The file name is the same in both builds, so GetModuleHandleA("Pondrix.dll") finds this one as
// well.
std::string hookedDllPath() { return directoryOf(programPath()) + "hooked\\Pondrix.dll"; }

}  // namespace pondrix::test
