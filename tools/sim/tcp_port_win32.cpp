// Winsock sockets report readiness through event objects (WSAEventSelect),
// so that one WaitForMultipleObjects also sees the console's stop event.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "sim/tcp_address.h"
#include "sim/wire_port.h"

namespace pondrix::sim {
namespace {

constexpr int kBacklog = 4;
// Waits longer than this are cut short; the loop simply waits again.
constexpr double kLongestWaitMs = 1e9;

std::string systemText(int code) { return std::system_category().message(code); }

class Winsock {
 public:
  Winsock() {
    WSADATA data{};
    const int error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error != 0) throw std::runtime_error("WSAStartup failed: " + systemText(error));
  }
  ~Winsock() { WSACleanup(); }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : socket_(s) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }
  void reset() {
    if (valid()) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

class SocketEvent {
 public:
  SocketEvent() : event_(WSACreateEvent()) {
    if (event_ == WSA_INVALID_EVENT) throw std::runtime_error("WSACreateEvent failed");
  }
  ~SocketEvent() { WSACloseEvent(event_); }
  SocketEvent(const SocketEvent&) = delete;
  SocketEvent& operator=(const SocketEvent&) = delete;
  WSAEVENT get() const { return event_; }

 private:
  WSAEVENT event_;
};

Socket listenOn(const TcpAddress& address, const std::string& given) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (lookup != 0) throw PortError("cannot listen on " + given + ": " + systemText(lookup));
  int error = 0;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    Socket s(socket(at->ai_family, at->ai_socktype, at->ai_protocol));
    // Without it another program could bind the same port beside the sim.
    const BOOL on = TRUE;
    if (s.valid() &&
        setsockopt(s.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) ==
            0 &&
        bind(s.get(), at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0 && listen(s.get(), kBacklog) == 0) {
      freeaddrinfo(found);
      return s;
    }
    error = WSAGetLastError();
  }
  freeaddrinfo(found);
  throw PortError("cannot listen on " + given + ": " + systemText(error));
}

std::string boundUrl(SOCKET s) {
  sockaddr_storage bound{};
  int length = sizeof bound;
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    throw std::runtime_error("getsockname failed: " + systemText(WSAGetLastError()));
  }
  return tcpUrl(host, static_cast<unsigned>(std::stoul(port)));
}

DWORD toMilliseconds(std::optional<double> seconds) {
  if (!seconds) return INFINITE;
  // Rounded up: a wait cut to 0 ms would spin until the moment comes.
  return static_cast<DWORD>(std::min(std::ceil(*seconds * 1000.0), kLongestWaitMs));
}

class TcpPort final : public WirePort {
 public:
  TcpPort(const std::string& address, const StopSignal& stop, std::ostream& diagnostics)
      : stop_(reinterpret_cast<HANDLE>(stop.waitHandle())), diagnostics_(diagnostics) {
    try {
      listener_ = listenOn(parseTcpAddress(address), address);
    } catch (const std::invalid_argument& error) {
      throw PortError(error.what());
    }
    if (WSAEventSelect(listener_.get(), acceptEvent_.get(), FD_ACCEPT) != 0) {
      throw std::runtime_error("WSAEventSelect failed: " + systemText(WSAGetLastError()));
    }
    name_ = boundUrl(listener_.get());
  }

  const std::string& name() const override { return name_; }

  Ready wait(std::optional<double> seconds, bool) override {
    // The loop has read the client's input since the last wait, so a client
    // that closed and at once connected again is seen leaving first.
    if (acceptPending_) {
      acceptWaiting();
      return Ready{};
    }
    std::vector<HANDLE> handles{stop_, acceptEvent_.get()};
    if (client_.valid()) handles.push_back(clientEvent_.get());
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                           toMilliseconds(seconds));
    Ready ready;
    ready.stop = WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0;
    if (client_.valid()) {
      WSANETWORKEVENTS events{};
      if (WSAEnumNetworkEvents(client_.get(), clientEvent_.get(), &events) == 0) {
        // A close shows as input: the read that follows finds the end.
        ready.input = (events.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0;
        // Winsock reports room only after a send found none; the loop asks for it only then.
        ready.room = (events.lNetworkEvents & FD_WRITE) != 0;
      }
    }
    WSANETWORKEVENTS accepts{};
    if (WSAEnumNetworkEvents(listener_.get(), acceptEvent_.get(), &accepts) == 0 &&
        (accepts.lNetworkEvents & FD_ACCEPT)) {
      // Winsock reports a waiting connection once: remember it.
      acceptPending_ = true;
      if (!ready.input) acceptWaiting();
    }
    return ready;
  }

  std::size_t read(char* into, std::size_t size) override {
    if (!client_.valid()) return 0;
    const int got = recv(client_.get(), into, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    client_.reset();
    return 0;
  }

  std::size_t write(const char* bytes, std::size_t size) override {
    if (!client_.valid()) return 0;
    const int got = send(client_.get(), bytes, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (WSAGetLastError() != WSAEWOULDBLOCK) client_.reset();
    return 0;
  }

  std::uint64_t host() const override { return client_.valid() ? hosts_ : 0; }

  void hangup() override {
    client_.reset();
    listener_.reset();
  }

 private:
  // The first waiting client becomes the host; any other is closed at once,
  // so that it sees the scale is taken rather than a silent one.
  void acceptWaiting() {
    acceptPending_ = false;
    for (;;) {
      Socket next(accept(listener_.get(), nullptr, nullptr));
      if (!next.valid()) return;
      if (client_.valid()) {
        diagnostics_ << "pondrix-sim: refused a second client; it serves one at a time." << std::endl;
        continue;
      }
      // An accepted socket inherits the listener's selection; it gets its own.
      if (WSAEventSelect(next.get(), clientEvent_.get(), FD_READ | FD_WRITE | FD_CLOSE) != 0) continue;
      // Replies go out when written: the sim paces its bytes itself.
      const BOOL on = TRUE;
      setsockopt(next.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      client_ = std::move(next);
      ++hosts_;
    }
  }

  HANDLE stop_;
  std::ostream& diagnostics_;
  Winsock winsock_;
  SocketEvent acceptEvent_;
  SocketEvent clientEvent_;
  Socket listener_;
  Socket client_;
  std::uint64_t hosts_ = 0;
  bool acceptPending_ = false;
  std::string name_;
};

}  // namespace

std::unique_ptr<WirePort> openTcpPort(const std::string& address, const StopSignal& stop,
                                      std::ostream& diagnostics) {
  return std::make_unique<TcpPort>(address, stop, diagnostics);
}

}  // namespace pondrix::sim
