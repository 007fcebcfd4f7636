#include "cli/wire/wire_listener.h"

#include <algorithm>
#include <array>

#include "cli/port_holder.h"
#include "device/device_name.h"
#include "device/device_opener.h"
#include "protocol/line.h"
#include "session/session_errors.h"

namespace pondrix::cli {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{3000};
constexpr std::size_t kReadChunk = 4096;
// A wait returns at least this often, so a limit is kept on a quiet line.
constexpr std::chrono::milliseconds kWaitSlice{50};

using Clock = std::chrono::steady_clock;

#if defined(_WIN32)
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

WireLineKind wireKind(DecodedFrame::Kind kind) {
  switch (kind) {
    case DecodedFrame::Kind::Weight: return WireLineKind::Weight;
    case DecodedFrame::Kind::Settings: return WireLineKind::Settings;
    case DecodedFrame::Kind::Identification: return WireLineKind::Identification;
    case DecodedFrame::Kind::Acknowledged:
    case DecodedFrame::Kind::Refused:
    case DecodedFrame::Kind::Other: break;
  }
  return WireLineKind::Undecodable;
}

void explain(WireOpenError& why, const DeviceError& error) {
  why.error = errorCodeOf(error.kind == DeviceErrorKind::None ? DeviceErrorKind::Io : error.kind);
  why.osCode = error.osCode;
  why.message = error.osMessage;
}

// Who else has a serial port open; none for tcp://, which has no such list.
std::optional<std::string> otherUser(const std::string& device) {
  const DeviceAddress address = parseDeviceName(device, kWindowsNames);
  if (address.kind != DeviceAddress::Kind::Serial) return std::nullopt;
  return portUser(address.path);
}

}  // namespace

WireListener::WireListener(std::unique_ptr<SerialDevice> device, WireStop& stop,
                           std::optional<std::string> sharedWith)
    : device_(std::move(device)), stop_(stop), sharedWith_(std::move(sharedWith)) {}

// Looked at before the open: the library's own open stops only at a
// program that holds an flock on the port, and its first configure would
// purge what waits for a program that does not.
std::unique_ptr<WireListener> WireListener::open(const std::string& device, int baud,
                                                 const WireOpenOptions& options, WireStop& stop,
                                                 WireOpenError& why) {
  std::optional<std::string> user = otherUser(device);
  if (user && !options.evenIfBusy) {
    why.error = errorCodeOf(DeviceErrorKind::Busy);
    why.message = "Another program has the port open.";
    why.user = std::move(user);
    return nullptr;
  }
  DeviceError error;
  std::unique_ptr<SerialDevice> opened = openAnyDevice(device, kConnectTimeout, stop.openInterrupt(), error);
  if (!opened) {
    explain(why, error);
    return nullptr;
  }
  opened->leaveAsFound(user.has_value());
  auto listener = std::make_unique<WireListener>(std::move(opened), stop, std::move(user));
  if (!listener->setBaud(baud, why)) return nullptr;
  return listener;
}

bool WireListener::setLine(int baud, const Framing& framing, WireOpenError& why) {
  framer_.reset();
  if (device_->configure(baud, framing)) return true;
  explain(why, device_->lastError());
  return false;
}

std::size_t WireListener::readPending(WireChunk& chunk) {
  // A read with nothing waiting looks like a hang-up to a terminal device:
  // read only what is pending, as the library's reader does.
  std::array<unsigned char, kReadChunk> buffer{};
  const std::size_t pending = std::min<std::size_t>(device_->pendingInput(), buffer.size());
  const std::size_t got = pending > 0 ? device_->read(buffer.data(), pending) : 0;
  if (got == 0) return 0;
  chunk.at = Clock::now();
  chunk.bytes.assign(reinterpret_cast<const char*>(buffer.data()), got);
  frame(chunk);
  return got;
}

// The limit and the stop are looked at after every read too: a line that
// never pauses (a converter sending zeros) must not hold the listen.
bool WireListener::listen(std::chrono::milliseconds limit, const ChunkHandler& handle) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    WireChunk chunk;
    const bool got = readPending(chunk) > 0;
    if (got && !handle(chunk)) return true;
    if (!got && device_->failed()) return false;
    const Clock::time_point now = Clock::now();
    if (stop_.raised() || now >= end) return true;
    if (got) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    device_->waitForInput(std::max(std::chrono::milliseconds(1), std::min(left, kWaitSlice)), stop_.wake());
  }
}

void WireListener::frame(WireChunk& chunk) {
  for (const char byte : chunk.bytes) {
    const std::uint64_t overlongBefore = framer_.overlongRuns();
    const bool ended = framer_.push(static_cast<unsigned char>(byte));
    if (framer_.overlongRuns() != overlongBefore) chunk.lines.push_back(WireLine{WireLineKind::Overlong, {}});
    if (!ended) continue;
    const std::string text(reinterpret_cast<const char*>(framer_.line()), framer_.count());
    const DecodedFrame decoded = decoder_.decode(framer_.line(), framer_.count());
    if (!decoded.identification.empty()) identification_ = decoded.identification;
    chunk.lines.push_back(WireLine{wireKind(decoded.kind), text});
    framer_.clear();
  }
}

bool WireListener::send(std::string_view bytes) {
  return device_->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace pondrix::cli
