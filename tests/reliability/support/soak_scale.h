// The scale of the soak: streams noisy weight lines as fast as the
// pseudo-terminal takes them, slips a settings and an identification reply
// between lines now and then, and reads back everything the library writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "reliability/support/command_stream.h"
#include "reliability/support/scale_stream.h"

namespace pondrix::reliability {

class SoakScale {
 public:
  SoakScale(PtyPair& pty, const Noise& noise, unsigned seed);
  // Stops both threads; a writer stuck on a full line gives up at once.
  ~SoakScale();
  SoakScale(const SoakScale&) = delete;
  SoakScale& operator=(const SoakScale&) = delete;

  // Stops streaming and ends the stream with one clean weight line after a
  // line end of its own; returns that line's reading, or "" if it could not
  // be sent. Once the library shows it, it has decoded all that came before.
  std::string finishStream(std::chrono::milliseconds limit);
  // Stops reading once nothing more arrives; call after the library closed.
  void stopReading();

  // Everything sent, byte for byte (complete after finishStream).
  const std::string& sent() const { return sent_; }
  // What the library wrote, cut into commands (complete after stopReading).
  const CommandStream& commands() const { return commands_; }
  std::uint32_t weightLines() const { return serial_; }
  std::uint32_t brokenLines() const { return broken_; }

 private:
  void stream();
  void readCommands();
  std::string nextChunk();
  // All bytes unless stopped or the line fails; waits at most `limit` for
  // room when stopped.
  bool sendAll(const std::string& bytes, std::chrono::milliseconds limit);

  PtyPair& pty_;
  NoisyLines lines_;
  std::string sent_;
  std::uint32_t serial_ = 0;
  std::uint32_t broken_ = 0;
  bool lineEnded_ = true;
  std::chrono::steady_clock::time_point nextSettings_;
  std::chrono::steady_clock::time_point nextIdentification_;
  CommandStream commands_;
  std::atomic<bool> stopStreaming_{false};
  std::atomic<bool> stopReading_{false};
  std::thread writer_;
  std::thread reader_;
};

}  // namespace pondrix::reliability
