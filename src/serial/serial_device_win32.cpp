// Win32 serial backend: synchronous I/O on a COM handle with all time-outs
// zero, so reads are only issued for bytes the driver already holds.
#include <windows.h>

#include <cstdio>
#include <string>

#include "serial/serial_device.h"

namespace pondrix {
namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kPurgeReceive = PURGE_RXABORT | PURGE_RXCLEAR;

std::wstring widen(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

std::string modeText(int baudRate) {
  char text[64] = {};
  std::snprintf(text, sizeof text, "baud=%d parity=%c data=%d stop=%d", baudRate, 'N', 8, 1);
  return text;
}

class Win32SerialDevice final : public SerialDevice {
 public:
  explicit Win32SerialDevice(HANDLE handle) : handle_(handle) {}
  ~Win32SerialDevice() override { CloseHandle(handle_); }
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  bool configure(int baudRate) override {
    const bool ok = applySettings(baudRate);
    PurgeComm(handle_, kPurgeAll);
    return ok;
  }

  bool write(const unsigned char* bytes, std::size_t count) override {
    DWORD written = 0;
    if (WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr)) return true;
    PurgeComm(handle_, kPurgeReceive);
    return false;
  }

  // With zero time-outs ReadFile waits for a byte; after a purge (a failed
  // write on another thread) none may come, so read only what is queued.
  std::optional<unsigned char> readByte() override {
    if (pendingInput() == 0) return std::nullopt;
    unsigned char byte = 0;
    DWORD got = 0;
    if (!ReadFile(handle_, &byte, 1, &got, nullptr)) {
      PurgeComm(handle_, kPurgeReceive);
      return std::nullopt;
    }
    if (got != 1) return std::nullopt;
    return byte;
  }

  unsigned pendingInput() override {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return 0;
    return status.cbInQue;
  }

  void waitForInput(std::chrono::milliseconds limit) override { Sleep(static_cast<DWORD>(limit.count())); }

 private:
  bool applySettings(int baudRate) {
    COMMTIMEOUTS timeouts{};  // all five zero
    if (!SetCommTimeouts(handle_, &timeouts)) return false;
    const std::wstring mode = widen(modeText(baudRate));
    DCB state{};
    state.DCBlength = sizeof state;
    if (mode.empty() || !GetCommState(handle_, &state) || !BuildCommDCBW(mode.c_str(), &state)) return false;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    return SetCommState(handle_, &state) != 0;
  }

  const HANDLE handle_;
};

}  // namespace

std::unique_ptr<SerialDevice> openSerialDevice(const std::string& name) {
  const HANDLE handle =
      CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32SerialDevice>(handle);
}

// The device namespace form opens every port; plain "COM10" and up do not.
std::string portDeviceName(int portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }

}  // namespace pondrix
