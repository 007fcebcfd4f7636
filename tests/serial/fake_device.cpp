/*
 * Keeps a serial line in memory, with all state in a shared FakeLine, so a test can feed bytes,
 * set failures and read counters while devices come and go. fakeOpener builds the devices; each
 * one moves bytes between its caller and the line's two buffers. The line's mutex guards those
 * buffers, while the atomic switches and counters can be used without it.
 */
#include "serial/fake_device.h"

#include <algorithm>
#include <thread>

#include "device/wakeup.h"

namespace pondrix::test {

void FakeLine::feed(const std::string& bytes) {
  std::lock_guard<std::mutex> guard(lock);
  input.insert(input.end(), bytes.begin(), bytes.end());
}

std::string FakeLine::written() {
  std::lock_guard<std::mutex> guard(lock);
  return output;
}

FakeDevice::FakeDevice(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {
  std::lock_guard<std::mutex> guard(line_->lock);
  ++line_->openDevices;
}

FakeDevice::~FakeDevice() {
  std::lock_guard<std::mutex> guard(line_->lock);
  --line_->openDevices;
}

bool FakeDevice::configure(int baudRate, const Framing& /*framing*/) {
  std::lock_guard<std::mutex> guard(line_->lock);
  // Bytes fed before this call are dropped, even when it goes on to return false.
  line_->input.clear();
  return !line_->configureFails && baudRate > 0;
}

bool FakeDevice::write(const unsigned char* bytes, std::size_t count) {
  std::lock_guard<std::mutex> guard(line_->lock);
  if (line_->writeFails) {
    line_->input.clear();
    ++line_->purges;
    return false;
  }
  line_->output.append(reinterpret_cast<const char*>(bytes), count);
  return true;
}

// readsUntilFailure counts bytes, as if each were read on its own.
std::size_t FakeDevice::read(unsigned char* buffer, std::size_t capacity) {
  ++line_->reads;
  // Checked before the mutex is taken, so feed and written still work during a stall.
  if (line_->stallReads) {
    // The device may be destroyed meanwhile; only the line is used after.
    const std::shared_ptr<FakeLine> line = line_;
    ++line->stalledReads;
    while (line->stallReads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  }
  std::lock_guard<std::mutex> guard(line_->lock);
  std::size_t got = 0;
  while (got < capacity) {
    // With readsUntilFailure at 2 and "tial" queued, 't' and 'i' are delivered, then the next pass
    // purges "al", rearms to -1 and returns 2. Coming before the empty check, the failure fires
    // even with nothing queued.
    if (line_->readsUntilFailure == 0) {
      line_->readsUntilFailure = -1;
      line_->input.clear();  // a failed read purges the receive side
      ++line_->purges;
      return got;
    }
    if (line_->input.empty()) return got;
    if (line_->readsUntilFailure > 0) --line_->readsUntilFailure;
    buffer[got++] = line_->input.front();
    line_->input.pop_front();
  }
  return got;
}

unsigned FakeDevice::pendingInput() {
  ++line_->pendingQueries;
  std::lock_guard<std::mutex> guard(line_->lock);
  return static_cast<unsigned>(line_->input.size());
}

// A fake cannot block on input; it rests as an idle poll would, and, as a
// COM port, cannot tell whether bytes came.
bool FakeDevice::waitForInput(std::chrono::milliseconds limit, Wakeup& wake) {
  if (line_->alwaysSaysInput) return true;
  constexpr std::chrono::milliseconds kRest{5};
  // A limit of 2 ms rests 2 ms; 50 ms or a negative limit rests 5 ms.
  wake.sleep(limit.count() >= 0 && limit < kRest ? limit : kRest);
  return false;
}

DeviceOpener fakeOpener(std::shared_ptr<FakeLine> line, std::vector<std::string> present) {
  return [line, present](const std::string& name) -> std::unique_ptr<SerialDevice> {
    if (!present.empty() && std::find(present.begin(), present.end(), name) == present.end()) return nullptr;
    {
      // This scope must end before the device is built, because its constructor locks the same
      // non-recursive mutex.
      std::lock_guard<std::mutex> guard(line->lock);
      if (line->exclusive && line->openDevices > 0) return nullptr;
      ++line->opens;
      line->openedNames.push_back(name);
    }
    return std::make_unique<FakeDevice>(line);
  };
}

}  // namespace pondrix::test
