#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace pondrix::sim {

// A place the sim cannot serve, for a reason the user can fix (a taken
// port, a bad address, a link over a file): one sentence, exit 2.
struct PortError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The wire loop's view of its platform: a non-blocking byte channel to the
// host and one wait that also sees SIGINT/SIGTERM (or Ctrl+C on Windows).
class WirePort {
 public:
  struct Ready {
    bool stop = false;   // a stop was requested
    bool input = false;  // read() may have bytes (or the host left)
    bool room = false;   // write() may take bytes again
  };

  virtual ~WirePort() = default;

  // What a host opens, printed as the first line on stdout.
  virtual const std::string& name() const = 0;
  // Waits up to `seconds` (nullopt: no limit) for input, a host arriving
  // or leaving, a stop, and room to write when `wantRoom`.
  virtual Ready wait(std::optional<double> seconds, bool wantRoom) = 0;
  // Bytes the host sent; 0 when there are none now.
  virtual std::size_t read(char* into, std::size_t size) = 0;
  // How many of the bytes went out; 0 when the device is full or no host is there.
  virtual std::size_t write(const char* bytes, std::size_t size) = 0;
  // The host now served: 0 when none; a new number for each host that arrives.
  virtual std::uint64_t host() const = 0;
  // Closes the device as an unplugged cable would; the port serves no one after it.
  virtual void hangup() = 0;
  // The baud rate the host set on its end, where the device shows it (a
  // pseudo-terminal does; a socket has none).
  virtual std::optional<double> readerBaud() const { return std::nullopt; }
};

// SIGINT and SIGTERM (Ctrl+C, Ctrl+Break, closing the console on Windows)
// stop the sim through the port's wait rather than by ending the process.
// One per process; construct it before any port.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // What the platform's wait watches: a descriptor, or an event handle.
  std::intptr_t waitHandle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

// A pseudo-terminal, and a symbolic link to it when `link` is not empty.
// Throws PortError on Windows, which has neither.
std::unique_ptr<WirePort> openPseudoTerminalPort(const std::string& link, const StopSignal& stop);

// Listens on HOST:PORT and serves one client at a time: a second one is
// accepted and closed at once (a note goes to diagnostics). Throws PortError.
std::unique_ptr<WirePort> openTcpPort(const std::string& address, const StopSignal& stop,
                                      std::ostream& diagnostics);

}  // namespace pondrix::sim
