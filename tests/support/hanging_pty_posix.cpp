/*
 * Opens a raw pseudo-terminal and keeps only its master end, so that closing master_ is the hangup
 * seen by whoever has device_ open.
 */
#include "support/hanging_pty_posix.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace pondrix::test {

HangingPty::HangingPty() {
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  int slave = -1;
  if (openpty(&master_, &slave, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  close(slave);
  device_ = name;
}

void HangingPty::send(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("pty write failed");
  }
}

void HangingPty::hangUp() {
  if (master_ >= 0) close(master_);
  // Makes a second hangUp, such as the destructor's, do nothing.
  master_ = -1;
}

}  // namespace pondrix::test
