#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "sim/wire_port.h"

namespace pondrix::sim {

// SIGINT and SIGTERM arrive as a readable descriptor that the ports poll.
StopSignal::StopSignal() : handle_(-1) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  // A reader of the record, or a TCP client, that goes away must not kill the scale.
  std::signal(SIGPIPE, SIG_IGN);
  handle_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
  if (handle_ < 0) throw std::runtime_error("signalfd failed");
}

StopSignal::~StopSignal() { ::close(static_cast<int>(handle_)); }

}  // namespace pondrix::sim
