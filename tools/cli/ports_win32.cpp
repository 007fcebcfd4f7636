// Windows: the COM ports the system registered under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (value: the port's name, name: the
// driver's device), then any other name a COM DOS device resolves for.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "cli/ports.h"

namespace pondrix::cli {
namespace {

constexpr int kHighestPort = 256;
constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Owns one open registry key and closes it on destruction. Copying is deleted because two owners
// would close the same handle twice.
class RegistryKey {
 public:
  explicit RegistryKey(const char* path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Adds one entry for each string value: its data becomes the port's name, its name the detail.
// Without the key nothing is added, and listPorts relies on the device names alone.
void addRegistered(std::vector<PortEntry>& ports) {
  const RegistryKey key(kSerialComm);
  if (!key.get()) return;
  for (DWORD index = 0;; ++index) {
    char device[256] = {};
    BYTE port[64] = {};
    DWORD deviceSize = sizeof device;
    // One byte is held back because registry strings may come without a terminator; the zeroed
    // last byte then ends the text.
    DWORD portSize = sizeof port - 1;
    DWORD type = 0;
    const LONG result = RegEnumValueA(key.get(), index, device, &deviceSize, nullptr, &type, port, &portSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    ports.push_back({reinterpret_cast<const char*>(port), std::string("registered: ") + device});
  }
}

bool listed(const std::vector<PortEntry>& ports, const std::string& name) {
  return std::any_of(ports.begin(), ports.end(),
                     [&name](const PortEntry& port) { return port.name == name; });
}

// The digits after a three-letter prefix: "COM12" gives 12, a name of three characters or fewer
// gives 0.
int number(const std::string& name) { return name.size() > 3 ? std::atoi(name.c_str() + 3) : 0; }

}  // namespace

std::vector<PortEntry> listPorts(const PortRoots&) {
  std::vector<PortEntry> ports;
  addRegistered(ports);
  for (int n = 1; n <= kHighestPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    char target[512] = {};
    // Names already taken from the registry are skipped, so no port appears twice.
    if (listed(ports, name) || QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
    ports.push_back({name, std::string("-> ") + target});
  }
  // Sorted by number, since as text COM10 would come before COM2.
  std::sort(ports.begin(), ports.end(),
            [](const PortEntry& a, const PortEntry& b) { return number(a.name) < number(b.name); });
  for (PortEntry& port : ports)
    port.detail = "--port " + std::to_string(number(port.name)) + "; " + port.detail;
  return ports;
}

}  // namespace pondrix::cli
