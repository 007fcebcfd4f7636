/*
 * Loads a shared library at run time and fills a table of function pointers by exported name, so
 * the tests call it as a host would. The constructor throws if the library or a name is missing,
 * so a finished object has its whole table set. The pointers keep their values after unload, so
 * calls must stop before it.
 */
#include "support/host_library.h"

#include <dlfcn.h>

#include <stdexcept>

#include "support/process_probe.h"

namespace pondrix::reliability {

// RTLD_NOW makes unresolved symbols fail here instead of at a first call.
HostLibrary::HostLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  resolve(OpenDevice, "OpenDevice");
  resolve(OpenPort, "OpenPort");
  resolve(CloseScale, "CloseScale");
  resolve(GetStringWeight, "GetStringWeight");
  resolve(GetTareValue, "GetTareValue");
  resolve(GetWeightUnit, "GetWeightUnit");
  resolve(GetPointNumer, "GetPointNumer");
  resolve(IsZero, "IsZero");
  resolve(IsTare, "IsTare");
  resolve(IsStable, "IsStable");
  resolve(IsLoad, "IsLoad");
  resolve(IsOverLoad, "IsOverLoad");
  resolve(Zero, "Zero");
  resolve(ForceZero, "ForceZero");
  resolve(Tare, "Tare");
  resolve(SetZeroPoint, "SetZeroPoint");
  resolve(GetSettings, "GetSettings");
  resolve(SetPreTare, "SetPreTare");
  resolve(SetCalibration, "SetCalibration");
  resolve(GetISN, "GetISN");
  resolve(SetDeceimalNumber, "SetDeceimalNumber");
}

HostLibrary::~HostLibrary() { unload(); }

// The handle is cleared even when dlclose refuses, so the destructor does not close it again.
bool HostLibrary::unload() {
  if (handle_ == nullptr) return true;
  const bool closed = dlclose(handle_) == 0;
  handle_ = nullptr;
  return closed;
}

template <typename Function>
void HostLibrary::resolve(Function& function, const char* name) {
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  // dlsym knows names, not signatures: the member's declared type must match the export.
  function = reinterpret_cast<Function>(symbol);
}

std::string currentReading(HostLibrary& library) {
  const char* weight = library.GetStringWeight();
  return weight != nullptr ? weight : "";
}

bool waitForReading(HostLibrary& library, const std::string& expected, std::chrono::milliseconds deadline) {
  return waitFor(deadline, [&] { return currentReading(library) == expected; });
}

}  // namespace pondrix::reliability
