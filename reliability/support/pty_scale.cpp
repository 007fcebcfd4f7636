/*
 * Creates a pseudo-terminal pair, keeps the master and publishes the slave's path for the library
 * to open. send and receiveSome work on the master, and drain repeats receiveSome until a wait
 * brings nothing. hangUp sets master_ to -1, the closed state that the others test.
 */
#include "support/pty_scale.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace pondrix::reliability {

PtyScale::PtyScale() {
  int slave = -1;
  char name[256] = {};
  if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // Raw from the first byte, so nothing sent before the library configures
  // the line is rewritten by the line discipline.
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  // A test may drop its privileges before opening the device.
  fchmod(slave, 0666);
  close(slave);
  // A program started by exec would otherwise inherit the master and keep the line up after
  // hangUp.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  devicePath_ = name;
}

PtyScale::~PtyScale() { hangUp(); }

bool PtyScale::send(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (master_ < 0) return false;
    // A write may take just part of the bytes, so the next round continues at sent; EINTR and
    // EAGAIN simply retry.
    const ssize_t written = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

std::string PtyScale::receiveSome(std::chrono::milliseconds limit) {
  std::string received;
  if (master_ < 0) return received;
  pollfd entry{master_, POLLIN, 0};
  // A hang-up without data has no POLLIN and gives empty text, as a timeout does.
  if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0 || (entry.revents & POLLIN) == 0) return received;
  std::vector<char> chunk(4096);
  const ssize_t got = read(master_, chunk.data(), chunk.size());
  if (got > 0) received.assign(chunk.data(), static_cast<std::size_t>(got));
  return received;
}

std::string PtyScale::drain(std::chrono::milliseconds quiet) {
  std::string received;
  // The quiet period restarts after each chunk, so the total wait can exceed it.
  for (std::string more = receiveSome(quiet); !more.empty(); more = receiveSome(quiet)) received += more;
  return received;
}

void PtyScale::hangUp() {
  if (master_ >= 0) close(master_);
  // Makes a second call harmless; closing the old number again could hit a descriptor reused
  // elsewhere.
  master_ = -1;
}

}  // namespace pondrix::reliability
