// Win32 serial backend: synchronous I/O on a COM handle with all time-outs
// zero, so reads are only issued for bytes the driver already holds.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "device/idle_timer_win32.h"
#include "device/serial_device.h"

namespace pondrix {
namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kPurgeReceive = PURGE_RXABORT | PURGE_RXCLEAR;
constexpr std::chrono::milliseconds kComPollInterval{5};

bool isRemoval(DWORD error) {
  return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_ACCESS_DENIED ||
         error == ERROR_GEN_FAILURE;
}

std::wstring widen(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

std::string modeText(int baudRate, const Framing& framing) {
  char text[64] = {};
  std::snprintf(text, sizeof text, "baud=%d parity=%c data=%d stop=%d", baudRate, framing.parity,
                framing.dataBits, framing.stopBits);
  return text;
}

// What a port had at open, for leaveAsFound. The COM driver keeps a port's
// DCB and time-outs between handles, so the next program to open it gets
// what the last one set unless they are put back before CloseHandle. The
// open is exclusive (share mode 0): while this handle lives no other
// program has the port, so on Windows keepQueues has no queue of another
// program's to protect. Under Wine the DCB is mapped onto the termios of
// the linked tty, so restoring it restores what Wine can express of them,
// not necessarily every termios bit.
struct CommSettings {
  DCB state{};
  COMMTIMEOUTS timeouts{};
};

std::optional<CommSettings> currentSettings(HANDLE handle) {
  CommSettings settings;
  settings.state.DCBlength = sizeof settings.state;
  if (!GetCommState(handle, &settings.state) || !GetCommTimeouts(handle, &settings.timeouts))
    return std::nullopt;
  return settings;
}

class Win32SerialDevice final : public SerialDevice {
 public:
  explicit Win32SerialDevice(HANDLE handle) : handle_(handle), settingsAtOpen_(currentSettings(handle)) {}
  ~Win32SerialDevice() override {
    if (restoresAtClose() && settingsAtOpen_) {
      SetCommState(handle_, &settingsAtOpen_->state);
      SetCommTimeouts(handle_, &settingsAtOpen_->timeouts);
    }
    CloseHandle(handle_);
  }
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  bool configure(int baudRate, const Framing& framing) override {
    const bool ok = applySettings(baudRate, framing);
    purge(kPurgeAll);
    return ok;
  }

  bool write(const unsigned char* bytes, std::size_t count) override {
    DWORD written = 0;
    if (WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr)) return true;
    const DWORD error = GetLastError();
    recordError(osError(DeviceErrorKind::Io, static_cast<int>(error)), isRemoval(error));
    purge(kPurgeReceive);
    return false;
  }

  // With zero time-outs ReadFile waits for bytes; after a purge (a failed
  // write on another thread) none may come, so read only what is queued.
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const unsigned queued = pendingInput();
    if (queued == 0) return 0;
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(queued < capacity ? queued : capacity);
    if (!ReadFile(handle_, buffer, wanted, &got, nullptr)) {
      const DWORD error = GetLastError();
      recordError(osError(DeviceErrorKind::Disconnected, static_cast<int>(error)),
                  error != ERROR_OPERATION_ABORTED);
      purge(kPurgeReceive);
      return 0;
    }
    return got;
  }

  // ClearCommError fails once the device is gone (an unplugged USB adapter).
  // Each call also clears the line's error flags: they are counted here,
  // as often as the reader looks, which is as close as Windows comes to
  // counting them.
  unsigned pendingInput() override {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) {
      recordError(osError(DeviceErrorKind::Disconnected, static_cast<int>(GetLastError())), true);
      return 0;
    }
    countErrors(errors);
    return status.cbInQue;
  }

  std::optional<UartErrors> uartErrors() override {
    std::lock_guard<std::mutex> hold(countsLock_);
    return counts_;
  }

  // A synchronous COM handle cannot be waited on for input, so the reader
  // polls; the timer keeps the poll near its interval on real Windows, where
  // Sleep rounds up to the 15.6 ms system tick. It cannot tell whether bytes
  // came, so the reader reads after every look; read() asks ClearCommError
  // first, which is also what notices an unplugged adapter.
  bool waitForInput(std::chrono::milliseconds limit, Wakeup& wake) override {
    const bool shorter = limit.count() >= 0 && limit < kComPollInterval;
    idle_.wait(shorter ? limit : kComPollInterval, wake);
    return false;
  }

 private:
  void purge(DWORD what) {
    if (purges()) PurgeComm(handle_, what);
  }

  bool applySettings(int baudRate, const Framing& framing) {
    COMMTIMEOUTS timeouts{};  // all five zero
    if (!SetCommTimeouts(handle_, &timeouts)) return failConfigure(DeviceErrorKind::Io);
    const std::wstring mode = widen(modeText(baudRate, framing));
    DCB state{};
    state.DCBlength = sizeof state;
    if (mode.empty() || !GetCommState(handle_, &state)) return failConfigure(DeviceErrorKind::Io);
    if (!BuildCommDCBW(mode.c_str(), &state)) return failConfigure(DeviceErrorKind::UnsupportedBaud);
    state.fRtsControl = RTS_CONTROL_ENABLE;
    if (SetCommState(handle_, &state) != 0) return true;
    const DWORD error = GetLastError();
    return failConfigure(
        error == ERROR_INVALID_PARAMETER ? DeviceErrorKind::UnsupportedBaud : DeviceErrorKind::Io, error);
  }

  bool failConfigure(DeviceErrorKind kind, DWORD error = GetLastError()) {
    recordError(osError(kind, static_cast<int>(error)), false);
    return false;
  }

  void countErrors(DWORD errors) {
    if ((errors & (CE_FRAME | CE_OVERRUN | CE_RXOVER | CE_RXPARITY | CE_BREAK)) == 0) return;
    std::lock_guard<std::mutex> hold(countsLock_);
    counts_.frame += (errors & CE_FRAME) != 0;
    counts_.overrun += (errors & (CE_OVERRUN | CE_RXOVER)) != 0;
    counts_.parity += (errors & CE_RXPARITY) != 0;
    counts_.breaks += (errors & CE_BREAK) != 0;
  }

  const HANDLE handle_;
  std::optional<CommSettings> settingsAtOpen_;  // not const: the Win32 calls take non-const pointers
  std::mutex countsLock_;
  UartErrors counts_;
  IdleTimer idle_;
};

}  // namespace

std::unique_ptr<SerialDevice> openSerialDeviceExplained(const std::string& name, DeviceError& why) {
  if (name.empty()) {
    why = libraryError(DeviceErrorKind::InvalidArgument, "No device name was given.");
    return nullptr;
  }
  const HANDLE handle =
      CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = static_cast<int>(GetLastError());
    why = osError(openFailureKind(error), error);
    return nullptr;
  }
  return std::make_unique<Win32SerialDevice>(handle);
}

std::unique_ptr<SerialDevice> openSerialDevice(const std::string& name) {
  DeviceError ignored;
  return openSerialDeviceExplained(name, ignored);
}

// The device namespace form opens every port; plain "COM10" and up do not.
std::string portDeviceName(int portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }

}  // namespace pondrix
