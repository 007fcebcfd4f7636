// The scale side under Wine: the far COM port of a socat pty pair that
// tests/wine/wine-run.sh joins to the library's port for the run. Reads
// never wait inside the platform (the time-outs make ReadFile return what is
// queued at once), so receive() and drain() keep their own deadlines.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "support/scale_side.h"

namespace pondrix::test {
namespace {

using Clock = std::chrono::steady_clock;

struct ComPair {
  int libraryPort;
  int scalePort;
};

// Slot 0 and slot 1, as wine-run.sh links them.
constexpr ComPair kPairs[] = {{7, 8}, {12, 13}};

constexpr std::chrono::milliseconds kPollPause{2};
// A library that has stopped reading fills the line; the test then fails
// instead of waiting on a full pipe for ever.
constexpr DWORD kWriteLimitMs = 5000;
// Bytes a previous test left on the line are still crossing socat when the
// next test opens the port; they are gone once it has been quiet this long.
constexpr std::chrono::milliseconds kStaleQuiet{30};

std::string deviceName(int port) { return "\\\\.\\COM" + std::to_string(port); }

class ComScaleSide final : public ScaleSide {
 public:
  explicit ComScaleSide(const ComPair& pair) : pair_(pair) {
    handle_ = CreateFileA(deviceName(pair.scalePort).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("cannot open " + deviceName(pair.scalePort) +
                               " (run under tests/wine/wine-run.sh)");
    }
    configure();
    drain(kStaleQuiet);
  }
  ~ComScaleSide() override { CloseHandle(handle_); }
  ComScaleSide(const ComScaleSide&) = delete;
  ComScaleSide& operator=(const ComScaleSide&) = delete;

  std::string libraryDevice() const override { return deviceName(pair_.libraryPort); }
  int libraryPortNumber() const override { return pair_.libraryPort; }

  void send(std::string_view bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(bytes.size() - sent);
      if (!WriteFile(handle_, bytes.data() + sent, chunk, &written, nullptr)) {
        throw std::runtime_error("scale side write failed");
      }
      if (written == 0)
        throw std::runtime_error("scale side write timed out: nothing reads the library's port");
      sent += written;
    }
  }

  std::string receive(std::size_t count, std::chrono::milliseconds deadline) override {
    std::string got;
    const auto end = Clock::now() + deadline;
    while (got.size() < count) {
      if (readSome(got, count - got.size()) > 0) continue;
      if (Clock::now() >= end) break;
      std::this_thread::sleep_for(kPollPause);
    }
    return got;
  }

  std::string drain(std::chrono::milliseconds quiet) override {
    std::string got;
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < quiet) {
      if (readSome(got, kChunk) > 0) {
        quietSince = Clock::now();
      } else {
        std::this_thread::sleep_for(kPollPause);
      }
    }
    return got;
  }

 private:
  static constexpr std::size_t kChunk = 512;

  void configure() {
    DCB state{};
    state.DCBlength = sizeof state;
    if (!GetCommState(handle_, &state) || !BuildCommDCBA("baud=9600 parity=N data=8 stop=1", &state) ||
        !SetCommState(handle_, &state)) {
      throw std::runtime_error("cannot configure " + deviceName(pair_.scalePort));
    }
    // Interval MAXDWORD with zero totals: ReadFile returns at once with what
    // is queued, possibly nothing.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteLimitMs;
    if (!SetCommTimeouts(handle_, &timeouts)) throw std::runtime_error("cannot set time-outs");
    PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  }

  DWORD readSome(std::string& into, std::size_t most) {
    char buffer[kChunk];
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(most < kChunk ? most : kChunk);
    if (!ReadFile(handle_, buffer, wanted, &got, nullptr)) return 0;
    into.append(buffer, got);
    return got;
  }

  ComPair pair_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<ScaleSide> openScaleSide(int slot) {
  if (slot < 0 || slot >= static_cast<int>(std::size(kPairs)))
    throw std::invalid_argument("no such COM pair");
  return std::make_unique<ComScaleSide>(kPairs[slot]);
}

}  // namespace pondrix::test
