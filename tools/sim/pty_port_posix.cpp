#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "sim/device_link.h"
#include "sim/poll_wait_posix.h"
#include "sim/pseudo_terminal.h"
#include "sim/wire_port.h"

namespace pondrix::sim {
namespace {

// After the device reports an error condition, wait this long before polling
// again rather than spin on it.
constexpr std::chrono::milliseconds kErrorBackoff{10};

// The host end stays open in the sim, so there is always a host: the one
// the pseudo-terminal stands for.
constexpr std::uint64_t kTheHost = 1;

std::optional<double> baudOf(speed_t speed) {
  struct Rate {
    speed_t speed;
    double baud;
  };
  static constexpr Rate kRates[] = {
      {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
      {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
      {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  for (const Rate& rate : kRates) {
    if (rate.speed == speed) return rate.baud;
  }
  return std::nullopt;
}

class PseudoTerminalPort final : public WirePort {
 public:
  PseudoTerminalPort(const std::string& link, const StopSignal& stop)
      : stop_(static_cast<int>(stop.waitHandle())) {
    if (link.empty()) return;
    try {
      link_.emplace(link, device_.devicePath());
    } catch (const std::runtime_error& error) {
      throw PortError(error.what());
    }
  }

  const std::string& name() const override { return device_.devicePath(); }

  Ready wait(std::optional<double> seconds, bool wantRoom) override {
    std::vector<pollfd> fds{{device_.master(), static_cast<short>(POLLIN | (wantRoom ? POLLOUT : 0)), 0},
                            {stop_, POLLIN, 0}};
    pollFor(fds, seconds);
    Ready ready;
    ready.stop = (fds[1].revents & POLLIN) != 0;
    ready.input = (fds[0].revents & POLLIN) != 0;
    ready.room = (fds[0].revents & POLLOUT) != 0;
    if (fds[0].revents & (POLLERR | POLLHUP)) std::this_thread::sleep_for(kErrorBackoff);
    return ready;
  }

  std::size_t read(char* into, std::size_t size) override {
    const ssize_t got = ::read(device_.master(), into, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  std::size_t write(const char* bytes, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::write(device_.master(), bytes, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EAGAIN) return 0;
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "write");
    }
  }

  std::uint64_t host() const override { return kTheHost; }

  // On Linux the master's termios calls reach the slave's settings, which
  // is where the host (or Wine for a Windows host) put its baud rate.
  std::optional<double> readerBaud() const override {
    termios settings{};
    if (::tcgetattr(device_.master(), &settings) != 0) return std::nullopt;
    return baudOf(::cfgetispeed(&settings));
  }

  // The link goes first, as a by-id link goes with an unplugged adapter: the
  // freed /dev/pts name may soon belong to another process, and a host
  // reopening the link must not reach it.
  void hangup() override {
    if (link_) link_->remove();
    device_.hangup();
  }

 private:
  PseudoTerminal device_;
  std::optional<DeviceLink> link_;
  int stop_;
};

}  // namespace

std::unique_ptr<WirePort> openPseudoTerminalPort(const std::string& link, const StopSignal& stop) {
  return std::make_unique<PseudoTerminalPort>(link, stop);
}

}  // namespace pondrix::sim
