/*
 * Opens a pseudo-terminal pair that is raw from the start, hands both descriptors to their owners
 * and then sets their flags.
 */
#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <cerrno>
#include <system_error>

#include "sim/pseudo_terminal.h"

namespace pondrix::sim {
namespace {

// Reads the flags first and adds one, so those already set survive.
void setFlag(int fd, int command, int getCommand, int flag) {
  const int flags = fcntl(fd, getCommand);
  if (flags < 0 || fcntl(fd, command, flags | flag) < 0) {
    throw std::system_error(errno, std::generic_category(), "fcntl on the pseudo-terminal");
  }
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  // Ownership is taken before setFlag can throw, so a failure there still closes both descriptors.
  master_ = UniqueFd(master);
  slave_ = UniqueFd(slave);
  devicePath_ = name;
  // With a full buffer, a write then fails with EAGAIN instead of blocking the loop.
  setFlag(master, F_SETFL, F_GETFL, O_NONBLOCK);
  setFlag(master, F_SETFD, F_GETFD, FD_CLOEXEC);
  setFlag(slave, F_SETFD, F_GETFD, FD_CLOEXEC);
}

void PseudoTerminal::hangup() {
  master_.reset();
  slave_.reset();
}

}  // namespace pondrix::sim
