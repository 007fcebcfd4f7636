// libpondrix.so loaded as a host loads it: dlopen, the exported functions
// looked up by name, dlclose at the end.
#pragma once

#include <chrono>
#include <string>

namespace pondrix::reliability {

class HostLibrary {
 public:
  using Text = const char* (*)();
  using Flag = int (*)();
  using Value = int (*)(double);

  explicit HostLibrary(const std::string& path);
  ~HostLibrary();
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // dlclose now; false if the loader refused.
  bool unload();

  int (*OpenDevice)(const char*, int) = nullptr;
  int (*OpenPort)(int, int) = nullptr;
  Flag CloseScale = nullptr;
  Text GetStringWeight = nullptr;
  Text GetTareValue = nullptr;
  Text GetWeightUnit = nullptr;
  Flag GetPointNumer = nullptr;
  Flag IsZero = nullptr;
  Flag IsTare = nullptr;
  Flag IsStable = nullptr;
  Flag IsLoad = nullptr;
  Flag IsOverLoad = nullptr;
  Flag Zero = nullptr;
  Flag ForceZero = nullptr;
  Flag Tare = nullptr;
  Flag SetZeroPoint = nullptr;
  Flag GetSettings = nullptr;
  Value SetPreTare = nullptr;
  Value SetCalibration = nullptr;
  Text GetISN = nullptr;
  int (*SetDeceimalNumber)(int) = nullptr;

 private:
  template <typename Function>
  void resolve(Function& function, const char* name);

  void* handle_ = nullptr;
};

// The current GetStringWeight answer, "" for none.
std::string currentReading(HostLibrary& library);

// Waits until GetStringWeight answers `expected`.
bool waitForReading(HostLibrary& library, const std::string& expected, std::chrono::milliseconds deadline);

}  // namespace pondrix::reliability
