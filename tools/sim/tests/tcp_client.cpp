/*
 * Connects a blocking socket to the sim's printed address and gathers what arrives in one growing
 * buffer. Both public reads loop over readMore with a fixed end time, so the deadline covers the
 * whole call, not each read. The buffer is never cleared, so a search also finds text from earlier
 * reads.
 */
#include "sim/tests/tcp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include "sim/tcp_address.h"

namespace pondrix::sim::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kScheme = "tcp://";

// A connected socket, or -1 with errno set.
UniqueFd connectTo(const std::string& url) {
  if (url.rfind(kScheme, 0) != 0) throw std::runtime_error("not a tcp:// address: " + url);
  const TcpAddress address = parseTcpAddress(std::string_view(url).substr(kScheme.size()));
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Numeric only, so no name lookup takes place and "localhost" would be rejected.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) {
    throw std::runtime_error("cannot resolve " + url);
  }
  UniqueFd fd(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const bool connected = fd.valid() && connect(fd.get(), found->ai_addr, found->ai_addrlen) == 0;
  // Kept because freeing the list and closing the socket may change errno, which connectionRefused
  // reads afterwards.
  const int error = errno;
  freeaddrinfo(found);
  if (!connected) fd.reset();
  errno = error;
  return fd;
}

}  // namespace

TcpClient::TcpClient(const std::string& url) : fd_(connectTo(url)) {
  if (!fd_.valid()) throw std::runtime_error("cannot connect to " + url);
}

void TcpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // kill the test process.
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// False has two causes, and ended_ tells them apart: it is set on end of stream or a receive
// error, not at the deadline.
bool TcpClient::readMore(Clock::time_point end) {
  if (ended_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  pollfd entry{fd_.get(), POLLIN, 0};
  if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
  char buffer[4096];
  const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool TcpClient::readUntil(std::string_view text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (received_.find(text) == std::string::npos) {
    if (!readMore(end)) return false;
  }
  return true;
}

bool TcpClient::readToEnd(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (readMore(end)) {
  }
  return ended_;
}

bool connectionRefused(const std::string& url) {
  const UniqueFd fd = connectTo(url);
  return !fd.valid() && errno == ECONNREFUSED;
}

}  // namespace pondrix::sim::test
