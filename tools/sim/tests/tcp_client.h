// A host's end of the sim's TCP port: connect, send, collect what arrives.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace pondrix::sim::test {

class TcpClient {
 public:
  // Connects to "tcp://host:port" as the sim prints it; throws std::runtime_error.
  explicit TcpClient(const std::string& url);

  void send(std::string_view bytes);
  // Reads until what arrived holds `text`; false at the deadline or the end.
  bool readUntil(std::string_view text, std::chrono::milliseconds deadline);
  // Reads until the sim closes the connection; false at the deadline.
  bool readToEnd(std::chrono::milliseconds deadline);
  const std::string& received() const { return received_; }
  void close() { fd_.reset(); }

 private:
  // Appends one read's worth; false at the deadline or the end.
  bool readMore(std::chrono::steady_clock::time_point end);

  UniqueFd fd_;
  std::string received_;
  bool ended_ = false;
};

// Whether a connection to `url` is refused (nobody listens).
bool connectionRefused(const std::string& url);

}  // namespace pondrix::sim::test
