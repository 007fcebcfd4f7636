// The port listing through Pondrix.dll against the registry: a port the
// test registers under SERIALCOMM, as a driver does, is listed with its
// number and device among Wine's own, in number order.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "wine/dll_host.h"

namespace pondrix::test {
namespace {

constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kDriverDevice = "\\Device\\PondrixTest0";
constexpr const char* kPortName = "COM42";

// A SERIALCOMM value for the length of the test.
class RegisteredPort {
 public:
  RegisteredPort() {
    // Opens the key, or creates it where no driver has yet. A key created here is volatile, so it
    // is gone after a restart even if the destructor never runs.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      // A null key tells the destructor there is nothing to undo, and written() stays false.
      key_ = nullptr;
      return;
    }
    const auto* name = reinterpret_cast<const BYTE*>(kPortName);
    // REG_SZ data counts its terminating null, so "COM42" is stored as 6 bytes.
    written_ = RegSetValueExA(key_, kDriverDevice, 0, REG_SZ, name,
                              static_cast<DWORD>(strlen(kPortName) + 1)) == ERROR_SUCCESS;
  }
  ~RegisteredPort() {
    if (!key_) return;
    // Removes just this value; the key stays, as it may hold other ports' values.
    RegDeleteValueA(key_, kDriverDevice);
    RegCloseKey(key_);
  }
  RegisteredPort(const RegisteredPort&) = delete;
  RegisteredPort& operator=(const RegisteredPort&) = delete;
  bool written() const { return written_; }

 private:
  HKEY key_ = nullptr;
  bool written_ = false;
};

// Asks twice: without a buffer for the count, then with that many entries, each passed through
// infoInit first.
std::vector<pondrix_port_info> listed(const PortCalls& calls) {
  std::size_t count = 0;
  EXPECT_EQ(calls.list(nullptr, 0, &count), PONDRIX_OK);
  std::vector<pondrix_port_info> ports(count);
  for (pondrix_port_info& port : ports) calls.infoInit(&port);
  EXPECT_EQ(calls.list(ports.data(), ports.size(), &count), PONDRIX_OK);
  // Ports can come or go between the two calls. With 3 entries allocated, a second count of 2
  // drops the last entry, while a count of 4 keeps 3 rather than adding blank ones.
  ports.resize(std::min(count, ports.size()));
  return ports;
}

TEST(DllPortList, ListsAPortRegisteredUnderSerialcommWithItsDevice) {
  const LoadedDll dll;
  const std::optional<PortCalls> calls = portCallsOf(dll.module());
  ASSERT_TRUE(calls);
  // Must precede the listing and outlive it; a failed ASSERT returns from the test, and the
  // destructor still removes the value.
  const RegisteredPort registered;
  ASSERT_TRUE(registered.written());
  const std::vector<pondrix_port_info> ports = listed(*calls);
  const pondrix_port_info* ours = nullptr;
  for (const pondrix_port_info& port : ports)
    if (std::string(port.device) == kPortName) ours = &port;
  ASSERT_NE(ours, nullptr) << ports.size() << " ports listed, not " << kPortName;
  EXPECT_EQ(ours->port_number, 42);
  EXPECT_EQ(ours->registered, 1);
  EXPECT_STREQ(ours->system_device, kDriverDevice);
  EXPECT_EQ(ours->usb, 0);
  // Starting at 1 leaves nothing to compare in a list of one; equal neighbours pass.
  for (std::size_t i = 1; i < ports.size(); ++i)
    EXPECT_LE(ports[i - 1].port_number, ports[i].port_number) << ports[i].device;
}

TEST(DllPortList, RefusesACountItCannotWrite) {
  const LoadedDll dll;
  const std::optional<PortCalls> calls = portCallsOf(dll.module());
  ASSERT_TRUE(calls);
  pondrix_port_info port;
  calls->infoInit(&port);
  EXPECT_EQ(calls->list(&port, 1, nullptr), PONDRIX_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace pondrix::test
