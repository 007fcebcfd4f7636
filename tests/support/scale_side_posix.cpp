// The scale side on Linux: the master of a pseudo-terminal. The fixture
// keeps a slave descriptor open too, so the line survives the library
// closing and reopening its end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/scale_side.h"

namespace pondrix::test {
namespace {

using Clock = std::chrono::steady_clock;

class PtyScaleSide final : public ScaleSide {
 public:
  PtyScaleSide() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    device_ = name;
  }
  ~PtyScaleSide() override {
    close(master_);
    close(slave_);
  }
  PtyScaleSide(const PtyScaleSide&) = delete;
  PtyScaleSide& operator=(const PtyScaleSide&) = delete;

  std::string libraryDevice() const override { return device_; }
  int libraryPortNumber() const override { return -1; }

  void send(std::string_view bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t written = write(master_, bytes.data() + sent, bytes.size() - sent);
      if (written > 0) {
        sent += static_cast<std::size_t>(written);
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        throw std::runtime_error("pty write failed");
      } else {
        pollfd entry{master_, POLLOUT, 0};
        poll(&entry, 1, 100);
      }
    }
  }

  std::string receive(std::size_t count, std::chrono::milliseconds deadline) override {
    std::string got;
    const auto end = Clock::now() + deadline;
    while (got.size() < count && Clock::now() < end) readSome(got, end);
    return got;
  }

  std::string drain(std::chrono::milliseconds quiet) override {
    std::string got;
    for (std::size_t before = ~std::size_t{0}; before != got.size();) {
      before = got.size();
      readSome(got, Clock::now() + quiet);
    }
    return got;
  }

 private:
  void readSome(std::string& into, Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd entry{master_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) return;
    char buffer[512];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  }

  int master_ = -1;
  int slave_ = -1;
  std::string device_;
};

}  // namespace

std::unique_ptr<ScaleSide> openScaleSide(int) { return std::make_unique<PtyScaleSide>(); }

}  // namespace pondrix::test
