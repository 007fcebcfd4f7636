// The scale side on Linux: the kit's pseudo-terminal pair.
#include <stdexcept>

#include "support/pty_pair.h"
#include "support/scale_side.h"

namespace pondrix::test {
namespace {

// Fits PtyPair to the interface the suites share; the pair opens with this object and goes with
// it.
class PtyScaleSide final : public ScaleSide {
 public:
  std::string libraryDevice() const override { return pty_.devicePath(); }
  int libraryPortNumber() const override { return -1; }
  void send(std::string_view bytes) override {
    // The interface returns nothing here, so the pair's false becomes an exception.
    if (!pty_.send(bytes)) throw std::runtime_error("pty write failed");
  }
  std::string receive(std::size_t count, std::chrono::milliseconds deadline) override {
    return pty_.receive(count, deadline);
  }
  std::string drain(std::chrono::milliseconds quiet) override { return pty_.drain(quiet); }

 private:
  PtyPair pty_;
};

}  // namespace

// The slot is ignored: each call opens a new pair, so two sides never share a line.
std::unique_ptr<ScaleSide> openScaleSide(int) { return std::make_unique<PtyScaleSide>(); }

}  // namespace pondrix::test
