/*
 * The constructor opens the library and fills the inherited slots through dlsym; the handle is
 * given up once, by unload or the destructor.
 */
#include <dlfcn.h>

#include <stdexcept>

#include "support/host_library.h"

namespace pondrix::test {

HostLibrary::HostLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  const std::string missing =
      resolveExports(*this, [this](const char* name) { return dlsym(handle_, name); });
  if (!missing.empty()) {
    // A constructor that throws gets no destructor call, so the handle is closed here.
    dlclose(handle_);
    throw std::runtime_error(path + " lacks: " + missing);
  }
}

HostLibrary::~HostLibrary() { unload(); }

bool HostLibrary::unload() {
  if (handle_ == nullptr) return true;
  const bool closed = dlclose(handle_) == 0;
  // Cleared even when dlclose refuses, so later calls return true without trying again.
  handle_ = nullptr;
  return closed;
}

}  // namespace pondrix::test
