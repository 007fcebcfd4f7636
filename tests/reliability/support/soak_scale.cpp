/*
 * Plays the scale's end of a pseudo-terminal on two threads: the writer builds chunks of noisy
 * lines and pushes them out, the reader feeds whatever comes back to commands_. No lock guards the
 * counters, sent_ or commands_; atomic flags stop the threads, and joining a thread is what makes
 * its results readable elsewhere. So a soak calls finishStream, closes the library, then calls
 * stopReading before it looks at the commands.
 */
#include "reliability/support/soak_scale.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pondrix::reliability {
namespace {

using namespace std::chrono_literals;

constexpr int kLinesPerChunk = 64;
// The decoder pauses on every settings line, so they stay rare.
constexpr auto kSettingsEvery = 2s;
constexpr auto kIdentificationEvery = 250ms;
constexpr auto kPoll = 20ms;
// Net texts stay unique below 10^7 lines; far more than any soak sends.
constexpr std::uint32_t kLastSerial = 9'000'000;
// finishStream takes one serial past the last streamed one, so 9,000,001 must stay below the limit
// too.
static_assert(kLastSerial < kSerialLimit);

}  // namespace

// The pair's descriptor is non-blocking, so a writer facing a full line can
// still be stopped.
SoakScale::SoakScale(PtyPair& pty, const Noise& noise, unsigned seed)
    : pty_(pty), lines_(noise, seed), commands_(settingsLineFields()) {
  nextSettings_ = nextIdentification_ = std::chrono::steady_clock::now();
  writer_ = std::thread([this] { stream(); });
  reader_ = std::thread([this] { readCommands(); });
}

SoakScale::~SoakScale() {
  stopStreaming_ = true;
  stopReading_ = true;
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
}

std::string SoakScale::finishStream(std::chrono::milliseconds limit) {
  stopStreaming_ = true;
  if (writer_.joinable()) writer_.join();
  ++serial_;
  // The CR LF first closes whatever a dropped LF or noise left open.
  const std::string last = "\r\n" + weightLine(serial_) + "\n";
  // sendAll gives up while the flag is set, so it is lowered for this one send; the joined writer
  // cannot resume.
  stopStreaming_ = false;
  const bool whole = sendAll(last, limit);
  stopStreaming_ = true;
  return whole ? readingOf(serial_) : "";
}

void SoakScale::stopReading() {
  // The reader returns only after an empty receive, so bytes already waiting are still fed.
  stopReading_ = true;
  if (reader_.joinable()) reader_.join();
}

void SoakScale::stream() {
  while (!stopStreaming_ && serial_ < kLastSerial) {
    if (!sendAll(nextChunk(), std::chrono::hours(1))) return;
  }
}

std::string SoakScale::nextChunk() {
  std::string chunk;
  const auto now = std::chrono::steady_clock::now();
  // A reply sent after a line that lost its LF would run into that line, so a due reply waits for
  // a chunk that follows a CR LF.
  if (lineEnded_ && now >= nextSettings_) {
    chunk += settingsLine();
    nextSettings_ = now + kSettingsEvery;
  }
  if (lineEnded_ && now >= nextIdentification_) {
    chunk += identificationLine();
    nextIdentification_ = now + kIdentificationEvery;
  }
  for (int i = 0; i < kLinesPerChunk && serial_ < kLastSerial; ++i) {
    const NoisyLine line = lines_.line(++serial_);
    if (!line.intact) ++broken_;
    lineEnded_ = line.endsWithLf;
    chunk += line.bytes;
  }
  return chunk;
}

bool SoakScale::sendAll(const std::string& bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (stopStreaming_ || std::chrono::steady_clock::now() > deadline) return false;
    pollfd entry{pty_.fd(), POLLOUT, 0};
    // A timeout or an interrupted poll goes back to the stop and deadline checks, so a full line
    // delays a stop by about 20 ms at most.
    if (poll(&entry, 1, static_cast<int>(kPoll.count())) <= 0) continue;
    if ((entry.revents & (POLLERR | POLLHUP)) != 0) return false;
    const ssize_t written = write(pty_.fd(), bytes.data() + at, bytes.size() - at);
    if (written > 0) {
      // Only what went out counts as sent.
      sent_.append(bytes, at, static_cast<std::size_t>(written));
      at += static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  return true;
}

void SoakScale::readCommands() {
  for (;;) {
    const std::string bytes = pty_.receiveSome(kPoll);
    if (!bytes.empty()) {
      commands_.feed(bytes);
    } else if (stopReading_) {
      return;
    }
  }
}

}  // namespace pondrix::reliability
