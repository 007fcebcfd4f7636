/*
 * Plays the device over loopback TCP with two handles: the listener and at most one client, each
 * kNoSocket while closed. accept() fills the client handle that send(), offer() and receive() then
 * work on, and dropClient() empties it. The port outlives the listener, so stopListening()
 * followed by listen() brings the same address back.
 */
#include "support/tcp_scale_side.h"

#include <cstring>
#include <stdexcept>

namespace pondrix::test {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Also true for a hang-up or an error, since poll counts those as events; the recv that follows
// then reports which it was.
bool readable(SocketHandle s, int timeoutMs) {
  PollEntry entry{};
  entry.fd = s;
  entry.events = POLLIN;
  return pollSockets(&entry, 1, timeoutMs) > 0;
}

}  // namespace

TcpScaleSide::TcpScaleSide() {
  // Winsock must be started before the first socket call; elsewhere this does nothing.
  startSockets();
  listen();
}

TcpScaleSide::~TcpScaleSide() {
  dropClient();
  stopListening();
}

void TcpScaleSide::listen() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ == kNoSocket) throw std::runtime_error("socket failed");
  const int on = 1;
  // On Linux this lets listen() take its old port again while connections from before still linger
  // in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // port_ is 0 the first time, which asks the system for a free port; later calls bind the one
  // stored below.
  address.sin_port = htons(static_cast<unsigned short>(port_));
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0) {
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

std::string TcpScaleSide::address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

bool TcpScaleSide::accept(std::chrono::milliseconds deadline) {
  // The old client goes even if no new one comes, so after a false there is no client.
  dropClient();
  if (listener_ == kNoSocket || !readable(listener_, static_cast<int>(deadline.count()))) return false;
  client_ = ::accept(listener_, nullptr, nullptr);
  return client_ != kNoSocket;
}

void TcpScaleSide::send(std::string_view bytes) {
  std::size_t sent = 0;
  while (client_ != kNoSocket && sent < bytes.size()) {
    // Without flags the call waits for room; it may still take only part, hence the loop.
    const auto written = ::send(client_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (written <= 0) throw std::runtime_error("tcp send failed");
    sent += static_cast<std::size_t>(written);
  }
}

bool TcpScaleSide::offer(std::string_view bytes, std::chrono::milliseconds limit) {
  if (client_ == kNoSocket) return false;
  PollEntry entry{};
  entry.fd = client_;
  entry.events = POLLOUT;
  // No room within the limit counts as a full line, not a lost client, so the answer is true and
  // nothing was sent.
  if (pollSockets(&entry, 1, static_cast<int>(limit.count())) <= 0) return true;
  if ((entry.revents & (POLLERR | POLLHUP)) != 0) return false;
  const auto written = ::send(client_, bytes.data(), static_cast<int>(bytes.size()), kSendNoWait);
  return written > 0;
}

std::string TcpScaleSide::receive(std::size_t count, std::chrono::milliseconds deadline) {
  std::string got;
  const auto end = Clock::now() + deadline;
  while (client_ != kNoSocket && got.size() < count && Clock::now() < end) {
    // May return more than asked: with count 4 and 10 bytes queued, one recv takes all 10.
    if (!readable(client_, millisecondsLeft(end))) continue;
    char buffer[256];
    const auto n = recv(client_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void TcpScaleSide::dropClient() {
  // The handle is reset after closing, so accept() and the destructor can call this with or
  // without a client.
  if (client_ == kNoSocket) return;
  closeSocket(client_);
  client_ = kNoSocket;
}

void TcpScaleSide::stopListening() {
  if (listener_ == kNoSocket) return;
  closeSocket(listener_);
  listener_ = kNoSocket;
}

}  // namespace pondrix::test
