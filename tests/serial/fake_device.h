// A serial device in memory that can fail on cue: what a pseudo-terminal
// cannot show.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/serial_device.h"

namespace pondrix::test {

// State shared between a test and the devices it lets the library open.
struct FakeLine {
  std::mutex lock;
  std::deque<unsigned char> input;  // bytes for the library to read
  std::string output;               // bytes the library wrote
  int readsUntilFailure = -1;       // the read after this many fails (-1: never)
  std::atomic<bool> writeFails{false};
  std::atomic<bool> configureFails{false};
  // While set, a read waits inside the call, as a reader killed there would
  // stay: under the port lock, and holding nothing of the line or device.
  std::atomic<bool> stallReads{false};
  std::atomic<int> stalledReads{0};
  bool exclusive = false;  // opening fails while a device on this line is open
  std::atomic<int> purges{0};
  // While set, every wait returns at once saying input is waiting, as a
  // driver that always polls readable would.
  std::atomic<bool> alwaysSaysInput{false};
  std::atomic<int> reads{0};           // read calls, whatever they brought
  std::atomic<int> pendingQueries{0};  // pendingInput calls
  int opens = 0;
  std::atomic<int> openDevices{0};  // devices alive now
  std::vector<std::string> openedNames;

  void feed(const std::string& bytes);
  std::string written();
};

class FakeDevice final : public SerialDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeLine> line);
  ~FakeDevice() override;

  bool configure(int baudRate, const Framing& framing) override;
  bool write(const unsigned char* bytes, std::size_t count) override;
  std::size_t read(unsigned char* buffer, std::size_t capacity) override;
  unsigned pendingInput() override;
  bool waitForInput(std::chrono::milliseconds limit, Wakeup& wake) override;

 private:
  std::shared_ptr<FakeLine> line_;
};

// Opens FakeDevices on `line` for names listed in `present` (any name when empty).
DeviceOpener fakeOpener(std::shared_ptr<FakeLine> line, std::vector<std::string> present = {});

}  // namespace pondrix::test
