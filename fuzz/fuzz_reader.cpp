// An arbitrary byte stream, cut into arbitrary batches, through the
// compatibility functions' reader (a session over the port they hold) and
// its line assembly (behind the fake-port seam) into the decoder.
// Input: records of [batch length][mode][bytes]. Each wait brings the next
// batch; the mode decides what the wait says (input waiting, cannot tell,
// waiting while the first read brings nothing) and whether a read fails
// part-way (which purges the rest of the batch, as a real port does). A read
// that brings nothing after the wait said input costs the reader a 10 ms
// pause, so those and failing reads are kept rare for speed: only inputs
// whose first byte is 0xFF may have one, and only in one batch.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "device/serial_device.h"
#include "device/serial_port.h"
#include "fuzz_support.h"
#include "pondrix_session.h"
#include "protocol/line.h"
#include "session/session.h"

namespace {

using pondrix::fuzz::escaped;

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr std::size_t kMaxLineCount = pondrix::kLineBufferSize - 1;

enum class Pending { Said, Unknown, SaidButEmpty, FailingRead };

struct Batch {
  std::deque<unsigned char> bytes;
  Pending pending = Pending::Said;
  std::size_t failAfter = 0;  // FailingRead: bytes delivered before the failure
};

std::vector<Batch> batchesOf(const std::uint8_t* data, std::size_t size) {
  pondrix::fuzz::ByteCursor input(data, size);
  std::vector<Batch> batches;
  constexpr std::uint8_t kFailuresAllowed = 0xFF;
  bool failureUsed = size == 0 || data[0] != kFailuresAllowed;
  while (!input.empty()) {
    const std::size_t length = input.byte();
    const std::uint8_t mode = input.byte();
    const std::string bytes = input.bytes(length);
    Batch batch;
    batch.bytes.assign(bytes.begin(), bytes.end());
    batch.pending = static_cast<Pending>(mode & 3);
    const bool fails = batch.pending == Pending::SaidButEmpty || batch.pending == Pending::FailingRead;
    if (fails && failureUsed) batch.pending = Pending::Said;
    failureUsed = failureUsed || fails;
    batch.failAfter = bytes.empty() ? 0 : (mode >> 2) % bytes.size();
    batches.push_back(std::move(batch));
  }
  return batches;
}

// Plays back the batches, one per wait; sets stop once the last one is drained.
class PlaybackDevice final : public pondrix::SerialDevice {
 public:
  PlaybackDevice(std::vector<Batch> batches, std::atomic<bool>& stop, std::string& delivered)
      : batches_(batches.begin(), batches.end()), stop_(stop), delivered_(delivered) {}

  bool configure(int, const pondrix::Framing&) override { return true; }
  bool write(const unsigned char*, std::size_t) override { return true; }

  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    std::size_t got = 0;
    if (emptyRead_) {
      emptyRead_ = false;
      return 0;
    }
    while (got < capacity && !batches_.empty() && !batches_.front().bytes.empty()) {
      Batch& batch = batches_.front();
      if (batch.pending == Pending::FailingRead && readInBatch_ == batch.failAfter) {
        batch.bytes.clear();
        return got;
      }
      buffer[got++] = batch.bytes.front();
      batch.bytes.pop_front();
      ++readInBatch_;
      delivered_ += static_cast<char>(buffer[got - 1]);
    }
    return got;
  }

  unsigned pendingInput() override {
    return batches_.empty() ? 0u : static_cast<unsigned>(batches_.front().bytes.size());
  }

  bool waitForInput(std::chrono::milliseconds, pondrix::Wakeup&) override {
    while (!batches_.empty() && batches_.front().bytes.empty()) {
      batches_.pop_front();
      readInBatch_ = 0;
      announced_ = false;
    }
    if (batches_.empty()) {
      stop_ = true;
      return false;
    }
    const Pending said = batches_.front().pending;
    if (said == Pending::SaidButEmpty && !announced_) emptyRead_ = true;
    announced_ = true;
    return said != Pending::Unknown;
  }

 private:
  std::deque<Batch> batches_;
  std::size_t readInBatch_ = 0;
  bool announced_ = false;  // the front batch's first wait has passed
  bool emptyRead_ = false;  // the next read brings nothing
  std::atomic<bool>& stop_;
  std::string& delivered_;
};

// The framing rule stated plainly: a line is every byte since the previous
// CR LF, CR included, LF not; one that outgrows the buffer is noise and
// dropped whole, up to the next CR LF.
std::vector<std::string> expectedLines(const std::string& stream) {
  std::vector<std::string> lines;
  std::string current;
  bool overlong = false;
  unsigned char previous = 0;
  for (const char c : stream) {
    const auto byte = static_cast<unsigned char>(c);
    if (previous == kCr && byte == kLf) {
      if (!overlong) lines.push_back(current);
      current.clear();
      overlong = false;
      previous = 0;
      continue;
    }
    previous = byte;
    if (overlong) continue;
    if (current.size() == kMaxLineCount) {
      current.clear();
      overlong = true;
      continue;
    }
    current += c;
  }
  return lines;
}

void checkHandedLine(const unsigned char* buffer, std::size_t count) {
  PONDRIX_FUZZ_CHECK(count <= kMaxLineCount, std::to_string(count));
  for (std::size_t i = count; i < pondrix::kLineBufferSize; ++i) {
    PONDRIX_FUZZ_CHECK(buffer[i] == 0,
                       "byte " + std::to_string(i) + " of a line of " + std::to_string(count));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::atomic<bool> stop{false};
  std::string delivered;
  std::vector<std::string> handed;
  pondrix::SerialPort port([&](const std::string&) -> std::unique_ptr<pondrix::SerialDevice> {
    return std::make_unique<PlaybackDevice>(batchesOf(data, size), stop, delivered);
  });
  PONDRIX_FUZZ_CHECK(port.openDevice("playback"), "open");
  pondrix::SessionOptions options;
  options.heldPort = &port;
  options.reconnect = false;
  options.dropFrameEndLast = true;
  options.monitored = false;
  options.onFrame = [&](const unsigned char* buffer, std::size_t count, const pondrix::DecodedFrame&) {
    checkHandedLine(buffer, count);
    handed.emplace_back(reinterpret_cast<const char*>(buffer), count);
  };
  {
    pondrix::Session reader("playback", std::move(options), pondrix::ExplainingOpener{});
    PONDRIX_FUZZ_CHECK(reader.start() == PONDRIX_OK, "start");
    // The playback says when its last batch is drained; the reader's
    // records are read once it has been stopped and awaited.
    while (!stop) std::this_thread::yield();
    reader.close();
  }

  const std::vector<std::string> expected = expectedLines(delivered);
  PONDRIX_FUZZ_CHECK(handed.size() == expected.size(), std::to_string(handed.size()) + " lines handed, " +
                                                           std::to_string(expected.size()) +
                                                           " expected from " + escaped(delivered));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    PONDRIX_FUZZ_CHECK(handed[i] == expected[i], "line " + std::to_string(i) + ": " + escaped(handed[i]) +
                                                     " expected " + escaped(expected[i]));
  }
  return 0;
}
