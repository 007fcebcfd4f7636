// libpondrix.so loaded as a host loads it (Linux): dlopen, every export
// looked up by name through the export table, dlclose at the end.
#pragma once

#include <string>

#include "support/exports.h"

namespace pondrix::test {

class HostLibrary : public ExportTable {
 public:
  // Throws std::runtime_error naming what failed or is missing.
  explicit HostLibrary(const std::string& path);
  ~HostLibrary();
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // dlclose now; false if the loader refused.
  bool unload();

 private:
  void* handle_ = nullptr;
};

}  // namespace pondrix::test
