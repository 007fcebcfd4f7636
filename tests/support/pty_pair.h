// The scale's end of a pseudo-terminal pair (Linux), for every suite that
// plays a scale: the simulator's own pair, so tests and the sim share one.
// The host's end stays open here as well, so a library may close and reopen
// the device; hangUp() closes both ends, as a pulled adapter does.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "sim/pseudo_terminal.h"

namespace pondrix::test {

class PtyPair {
 public:
  // Throws std::system_error.
  PtyPair();

  const std::string& devicePath() const { return pty_.devicePath(); }
  // The scale's descriptor (non-blocking), -1 once hung up.
  int fd() const { return pty_.master(); }

  // All bytes, waiting while the line is full; false once hung up or failed.
  bool send(std::string_view bytes);
  // How often send() found the line full: the host had fallen a whole
  // buffer behind.
  unsigned timesFull() const { return timesFull_; }
  // Bytes from the library: returns once `count` have arrived, or with what
  // arrived by the deadline.
  std::string receive(std::size_t count, std::chrono::milliseconds deadline);
  // What is waiting now, or what first arrives within `limit`.
  std::string receiveSome(std::chrono::milliseconds limit);
  // Everything that arrives until the line has been quiet for `quiet`.
  std::string drain(std::chrono::milliseconds quiet);

  void hangUp() { pty_.hangup(); }

 private:
  sim::PseudoTerminal pty_;
  unsigned timesFull_ = 0;
};

}  // namespace pondrix::test
