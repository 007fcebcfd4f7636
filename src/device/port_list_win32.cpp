// Windows: the COM ports the system registered under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (value: the port's name, name: the
// driver's device), then any other name a COM DOS device resolves for; each
// with what SetupAPI's Ports class says of the device behind it (the name
// Device Manager shows, the maker, the USB ids).
#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device/port_list.h"

namespace pondrix {
namespace {

constexpr int kHighestPort = 256;
constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// GUID_DEVCLASS_PORTS, written out so no GUID library is linked.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
  explicit RegistryKey(const char* path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

  std::string text(const char* name) const {
    char value[256] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    if (!key_ ||
        RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return {};
    return value;
  }

 private:
  HKEY key_ = nullptr;
};

// SetupAPI is loaded only while ports are listed: a host of the twenty
// functions never maps it, and the DLL imports what it did before.
class SetupApi {
 public:
  SetupApi() : module_(LoadLibraryA("setupapi.dll")) {
    if (!module_) return;
    resolve(getClassDevs, "SetupDiGetClassDevsA");
    resolve(destroyList, "SetupDiDestroyDeviceInfoList");
    resolve(enumDevice, "SetupDiEnumDeviceInfo");
    resolve(openDevKey, "SetupDiOpenDevRegKey");
    resolve(registryProperty, "SetupDiGetDeviceRegistryPropertyA");
    resolve(instanceId, "SetupDiGetDeviceInstanceIdA");
  }
  ~SetupApi() {
    if (module_) FreeLibrary(module_);
  }
  SetupApi(const SetupApi&) = delete;
  SetupApi& operator=(const SetupApi&) = delete;
  bool usable() const { return module_ && complete_; }

  decltype(&SetupDiGetClassDevsA) getClassDevs = nullptr;
  decltype(&SetupDiDestroyDeviceInfoList) destroyList = nullptr;
  decltype(&SetupDiEnumDeviceInfo) enumDevice = nullptr;
  decltype(&SetupDiOpenDevRegKey) openDevKey = nullptr;
  decltype(&SetupDiGetDeviceRegistryPropertyA) registryProperty = nullptr;
  decltype(&SetupDiGetDeviceInstanceIdA) instanceId = nullptr;

 private:
  template <typename Function>
  void resolve(Function& slot, const char* name) {
    // Through the generic function pointer type, which any other converts to.
    slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    complete_ = complete_ && slot != nullptr;
  }

  HMODULE module_;
  bool complete_ = true;
};

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(const SetupApi& api)
      : api_(api), set_(api.getClassDevs(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT)) {}
  ~DeviceInfoSet() {
    if (set_ != INVALID_HANDLE_VALUE) api_.destroyList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  HDEVINFO get() const { return set_; }

 private:
  const SetupApi& api_;
  HDEVINFO set_;
};

std::string deviceProperty(const SetupApi& api, HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  char value[512] = {};
  if (!api.registryProperty(set, &device, property, nullptr, reinterpret_cast<BYTE*>(value), sizeof value - 2,
                            nullptr))
    return {};
  return value;  // a multi-string's first entry
}

// "USB\VID_0403&PID_6001&REV_0600", "FTDIBUS\VID_0403+PID_6001+A600XYZA\0000"
int idAfter(const std::string& text, const char* tag) {
  const std::size_t at = text.find(tag);
  if (at == std::string::npos) return -1;
  const std::string digits = text.substr(at + std::strlen(tag), 4);
  if (digits.size() != 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return -1;
  return static_cast<int>(std::strtol(digits.c_str(), nullptr, 16));
}

// A USB device's instance id ends in its serial number when it has one;
// Windows makes up one with '&' in it when it has none.
std::string serialOf(const std::string& instance) {
  if (instance.rfind("USB\\", 0) != 0) return {};
  const std::string last = instance.substr(instance.rfind('\\') + 1);
  return last.find('&') == std::string::npos ? last : std::string();
}

void describe(const SetupApi& api, HDEVINFO set, SP_DEVINFO_DATA& device, PortInfo& port) {
  port.friendlyName = deviceProperty(api, set, device, SPDRP_FRIENDLYNAME);
  port.manufacturer = deviceProperty(api, set, device, SPDRP_MFG);
  const std::string hardware = deviceProperty(api, set, device, SPDRP_HARDWAREID);
  port.usbVendor = idAfter(hardware, "VID_");
  port.usbProduct = idAfter(hardware, "PID_");
  port.usb = port.usbVendor >= 0;
  if (!port.usb) return;
  port.product = deviceProperty(api, set, device, SPDRP_DEVICEDESC);
  char instance[512] = {};
  if (api.instanceId(set, &device, instance, sizeof instance, nullptr))
    port.serialNumber = serialOf(instance);
}

void addDescriptions(std::vector<PortInfo>& ports) {
  const SetupApi api;
  if (!api.usable()) return;
  const DeviceInfoSet set(api);
  if (set.get() == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; api.enumDevice(set.get(), index, &device); ++index) {
    const RegistryKey key(api.openDevKey(set.get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    const std::string name = key.text("PortName");
    for (PortInfo& port : ports)
      if (!name.empty() && port.device == name) describe(api, set.get(), device, port);
  }
}

int number(const std::string& name) { return name.size() > 3 ? std::atoi(name.c_str() + 3) : 0; }

void addRegistered(std::vector<PortInfo>& ports) {
  const RegistryKey key(kSerialComm);
  if (!key.get()) return;
  for (DWORD index = 0;; ++index) {
    char device[256] = {};
    BYTE name[64] = {};
    DWORD deviceSize = sizeof device;
    DWORD nameSize = sizeof name - 1;
    DWORD type = 0;
    const LONG result = RegEnumValueA(key.get(), index, device, &deviceSize, nullptr, &type, name, &nameSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    PortInfo port;
    port.device = reinterpret_cast<const char*>(name);
    port.systemDevice = device;
    port.registered = true;
    ports.push_back(port);
  }
}

bool listed(const std::vector<PortInfo>& ports, const std::string& name) {
  return std::any_of(ports.begin(), ports.end(),
                     [&name](const PortInfo& port) { return port.device == name; });
}

void addDosDevices(std::vector<PortInfo>& ports) {
  for (int n = 1; n <= kHighestPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    char target[512] = {};
    if (listed(ports, name) || QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
    PortInfo port;
    port.device = name;
    port.systemDevice = target;
    ports.push_back(port);
  }
}

}  // namespace

std::vector<PortInfo> listPorts(const PortRoots&) {
  std::vector<PortInfo> ports;
  addRegistered(ports);
  addDosDevices(ports);
  std::stable_sort(ports.begin(), ports.end(),
                   [](const PortInfo& a, const PortInfo& b) { return number(a.device) < number(b.device); });
  for (PortInfo& port : ports) port.portNumber = number(port.device);
  addDescriptions(ports);
  return ports;
}

}  // namespace pondrix
