/*
 * Moves bytes over the scale's end of the pair, with poll doing the waiting so that read and write
 * need not. receive() and drain() both loop over receiveSome(), which does one poll and at most
 * one read; they differ only in when they stop. send() has its own loop and counts the times the
 * line was full.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "support/pty_pair.h"

namespace pondrix::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFullWaitMs = 100;
constexpr std::size_t kChunk = 4096;

// Stops at 0 because poll takes a negative time-out as no time-out at all.
int remainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPair::PtyPair() = default;

bool PtyPair::send(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (fd() < 0) return false;
    const ssize_t written = write(fd(), bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      ++timesFull_;
      pollfd entry{fd(), POLLOUT, 0};
      // The result is not needed: whether room came or the wait ran out, the loop tries the write
      // again.
      poll(&entry, 1, kFullWaitMs);
    } else if (!(written < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

std::string PtyPair::receiveSome(std::chrono::milliseconds limit) {
  std::string got;
  if (fd() < 0) return got;
  pollfd entry{fd(), POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0 || (entry.revents & POLLIN) == 0) return got;
  char buffer[kChunk];
  const ssize_t count = read(fd(), buffer, sizeof buffer);
  if (count > 0) got.assign(buffer, static_cast<std::size_t>(count));
  return got;
}

std::string PtyPair::receive(std::size_t count, std::chrono::milliseconds deadline) {
  std::string got;
  const auto end = Clock::now() + deadline;
  while (got.size() < count && Clock::now() < end) {
    got += receiveSome(std::chrono::milliseconds(remainingMs(end)));
  }
  return got;
}

std::string PtyPair::drain(std::chrono::milliseconds quiet) {
  std::string got;
  // The quiet time starts afresh after each chunk, so a steady sender keeps this going.
  for (std::string more = receiveSome(quiet); !more.empty(); more = receiveSome(quiet)) got += more;
  return got;
}

}  // namespace pondrix::test
