// The library's exports as a host resolves them by name: one list of names,
// each slot typed by the header's own declaration, so a name the header
// lacks, or a changed signature, fails to compile here. Hosts that load the
// library at run time (dlsym on Linux, GetProcAddress under Wine) resolve
// through it.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "pondrix.h"

// The twenty functions of the compatibility interface, in the header's order.
// clang-format off
#define PONDRIX_COMPAT_EXPORTS(X)                                                              \
  X(OpenPort) X(CloseScale)                                                                    \
  X(GetStringWeight) X(GetTareValue) X(GetWeightUnit) X(GetPointNumer)                         \
  X(IsZero) X(IsTare) X(IsStable) X(IsLoad) X(IsOverLoad)                                      \
  X(Zero) X(ForceZero) X(Tare) X(SetZeroPoint) X(GetSettings) X(SetPreTare) X(SetCalibration) \
  X(GetISN) X(SetDeceimalNumber)
// clang-format on

// Linux adds OpenDevice for explicit device paths.
#ifdef _WIN32
#define PONDRIX_EXPORTS(X) PONDRIX_COMPAT_EXPORTS(X)
#else
#define PONDRIX_EXPORTS(X) PONDRIX_COMPAT_EXPORTS(X) X(OpenDevice)
#endif

namespace pondrix::test {

#define PONDRIX_EXPORT_NAME(name) #name,
inline constexpr const char* kCompatExportNames[] = {PONDRIX_COMPAT_EXPORTS(PONDRIX_EXPORT_NAME)};
inline constexpr const char* kPlatformExportNames[] = {PONDRIX_EXPORTS(PONDRIX_EXPORT_NAME)};
#undef PONDRIX_EXPORT_NAME
static_assert(std::size(kCompatExportNames) == 20, "the compatibility interface has twenty functions");

// One pointer per export, null until resolved.
struct ExportTable {
#define PONDRIX_EXPORT_SLOT(name) decltype(&::name) name = nullptr;
  PONDRIX_EXPORTS(PONDRIX_EXPORT_SLOT)
#undef PONDRIX_EXPORT_SLOT
};

// Fills every slot with lookup(name), a function returning the symbol's
// address as any function or object pointer; returns the names not found,
// space-separated ("" when all are there).
template <typename Lookup>
std::string resolveExports(ExportTable& table, Lookup lookup) {
  std::string missing;
  const auto resolve = [&](auto& slot, const char* name) {
    // Through the generic function pointer type, which any other converts to.
    const auto generic = reinterpret_cast<void (*)()>(lookup(name));
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(generic);
    if (slot == nullptr) missing += std::string(missing.empty() ? "" : " ") + name;
  };
#define PONDRIX_EXPORT_RESOLVE(name) resolve(table.name, #name);
  PONDRIX_EXPORTS(PONDRIX_EXPORT_RESOLVE)
#undef PONDRIX_EXPORT_RESOLVE
  return missing;
}

// The names of every export of this platform.
inline std::vector<std::string> exportNames() {
  return std::vector<std::string>(std::begin(kPlatformExportNames), std::end(kPlatformExportNames));
}

}  // namespace pondrix::test
