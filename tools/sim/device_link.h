#pragma once

#include <string>

namespace pondrix::sim {

// A symbolic link to the device, for hosts that open a fixed name (a Wine
// prefix's dosdevices/comN). An existing symbolic link is replaced; any
// other file there is an error. Removed when destroyed, if still ours.
class DeviceLink {
 public:
  // Throws std::runtime_error with a sentence.
  DeviceLink(std::string path, std::string target);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  void remove();

 private:
  std::string path_;
  std::string target_;
};

}  // namespace pondrix::sim
