// A network serial device played by the test: a loopback TCP listener that
// serves one client at a time, as an Ethernet-to-serial converter does.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/sockets.h"

namespace pondrix::test {

class TcpScaleSide {
 public:
  TcpScaleSide();
  ~TcpScaleSide();
  TcpScaleSide(const TcpScaleSide&) = delete;
  TcpScaleSide& operator=(const TcpScaleSide&) = delete;

  // "tcp://127.0.0.1:PORT"
  std::string address() const;
  int port() const { return port_; }
  // Waits for the next client; false at the deadline.
  bool accept(std::chrono::milliseconds deadline);
  bool hasClient() const { return client_ != kNoSocket; }
  void send(std::string_view bytes);
  // What the client takes of bytes within limit, for a peer that floods the
  // line: true while it is connected (a full line too), false once gone.
  bool offer(std::string_view bytes, std::chrono::milliseconds limit);
  std::string receive(std::size_t count, std::chrono::milliseconds deadline);
  // Hangs up on the client, as a converter that loses its link does.
  void dropClient();
  // Stops listening too: connects are refused until listen() again.
  void stopListening();
  void listen();

 private:
  SocketHandle listener_ = kNoSocket;
  SocketHandle client_ = kNoSocket;
  int port_ = 0;
};

}  // namespace pondrix::test
