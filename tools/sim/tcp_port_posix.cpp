/*
 * Serves the sim's wire on a listening TCP socket, to one client at a time. Construction parses
 * the address, binds and listens, and takes the port's name from what was bound. From then on
 * wait() polls for stop, newcomers and client traffic and accepts clients, while read() and
 * write() move bytes without blocking and drop a client that is gone. The caller learns of a
 * change of client from host().
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/unique_fd.h"
#include "sim/poll_wait_posix.h"
#include "sim/tcp_address.h"
#include "sim/wire_port.h"

namespace pondrix::sim {
namespace {

constexpr int kBacklog = 4;

// The socket bound and listening, or PortError with the system's reason.
UniqueFd listenOn(const TcpAddress& address, const std::string& given) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (lookup != 0) {
    throw PortError("cannot listen on " + given + ": " + gai_strerror(lookup));
  }
  int error = 0;
  // The first address that can be bound and listened on wins. If none can, the message gives the
  // reason of the last one tried.
  for (const addrinfo* at = found; at; at = at->ai_next) {
    UniqueFd fd(socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
    const int on = 1;
    // SO_REUSEADDR lets a restarted sim take its port again while connections of the previous run
    // are still in TIME_WAIT.
    if (fd.valid() && setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        bind(fd.get(), at->ai_addr, at->ai_addrlen) == 0 && listen(fd.get(), kBacklog) == 0) {
      freeaddrinfo(found);
      return fd;
    }
    // Saved before fd closes at the end of this pass, since closing may change errno.
    error = errno;
  }
  freeaddrinfo(found);
  throw PortError("cannot listen on " + given + ": " + std::strerror(error));
}

// Asks the socket, not the given address: with port 0 the number exists only after the bind. The
// numeric flags keep name lookup out and give std::stoul digits.
std::string boundUrl(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    throw std::system_error(errno, std::generic_category(), "getsockname");
  }
  return tcpUrl(host, static_cast<unsigned>(std::stoul(port)));
}

class TcpPort final : public WirePort {
 public:
  // Neither the stop descriptor nor the diagnostics stream is owned, so both must outlive the
  // port.
  TcpPort(const std::string& address, const StopSignal& stop, std::ostream& diagnostics)
      : stop_(static_cast<int>(stop.waitHandle())), diagnostics_(diagnostics) {
    try {
      listener_ = listenOn(parseTcpAddress(address), address);
    } catch (const std::invalid_argument& error) {
      throw PortError(error.what());
    }
    name_ = boundUrl(listener_.get());
  }

  const std::string& name() const override { return name_; }

  Ready wait(std::optional<double> seconds, bool wantRoom) override {
    // The order fixes the indexes used below: 0 is stop, 1 the listener, 2 the client, which is
    // there only while one is connected.
    std::vector<pollfd> fds{{stop_, POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    if (client_.valid()) {
      // POLLOUT is asked for only on request: an idle socket nearly always has room, so the poll
      // would return at once every time.
      fds.push_back({client_.get(), static_cast<short>(POLLIN | (wantRoom ? POLLOUT : 0)), 0});
    }
    pollFor(fds, seconds);
    Ready ready;
    ready.stop = (fds[0].revents & POLLIN) != 0;
    if (fds.size() > 2) {
      // A reset or hang-up shows as input: the read that follows finds the end.
      ready.input = (fds[2].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      ready.room = (fds[2].revents & POLLOUT) != 0;
    }
    // A client that closes and at once connects again is seen leaving first:
    // the connection waits in the backlog until the loop has read the end.
    if ((fds[1].revents & POLLIN) && !ready.input) acceptWaiting();
    return ready;
  }

  // Returns 0 both when nothing has arrived and when the client has left; only in the second case
  // does host() turn to 0.
  std::size_t read(char* into, std::size_t size) override {
    if (!client_.valid()) return 0;
    for (;;) {
      const ssize_t got = ::recv(client_.get(), into, size, 0);
      if (got > 0) return static_cast<std::size_t>(got);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return 0;
      dropClient();
      return 0;
    }
  }

  std::size_t write(const char* bytes, std::size_t size) override {
    if (!client_.valid()) return 0;
    for (;;) {
      // May take fewer bytes than given, so the caller must keep the rest. MSG_NOSIGNAL turns a
      // vanished client into an error code, which drops it below.
      const ssize_t got = ::send(client_.get(), bytes, size, MSG_NOSIGNAL);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN) dropClient();
      return 0;
    }
  }

  // The first client is 1, its successor 2, and 0 means none, so a reconnect between two calls
  // still shows.
  std::uint64_t host() const override { return client_.valid() ? hosts_ : 0; }

  void hangup() override {
    client_.reset();
    listener_.reset();
  }

 private:
  // The first waiting client becomes the host; any other is closed at once,
  // so that it sees the scale is taken rather than a silent one.
  void acceptWaiting() {
    // Empties the whole backlog; the listener does not block, so accept4 fails once nobody is
    // waiting. A refused client is closed as next leaves scope.
    for (;;) {
      UniqueFd next(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!next.valid()) return;
      if (client_.valid()) {
        diagnostics_ << "pondrix-sim: refused a second client; it serves one at a time." << std::endl;
        continue;
      }
      // Replies go out when written: the sim paces its bytes itself.
      const int on = 1;
      setsockopt(next.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      client_ = std::move(next);
      ++hosts_;
    }
  }

  void dropClient() { client_.reset(); }

  int stop_;
  std::ostream& diagnostics_;
  UniqueFd listener_;
  UniqueFd client_;
  std::uint64_t hosts_ = 0;
  std::string name_;
};

}  // namespace

std::unique_ptr<WirePort> openTcpPort(const std::string& address, const StopSignal& stop,
                                      std::ostream& diagnostics) {
  return std::make_unique<TcpPort>(address, stop, diagnostics);
}

}  // namespace pondrix::sim
