#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "protocol/uart_framing.h"

namespace pondrix {
struct ProtocolFacts;
class ScaleProtocol;
class SerialPort;
struct DecodedFrame;
}  // namespace pondrix

namespace pondrix {

// Each frame as framed and what the decoder made of it, on the reader
// thread, before the session acts on it.
using FrameObserver = std::function<void(const unsigned char* frame, std::size_t count, const DecodedFrame&)>;
// The failure that ended the reader: its text, empty when it had none.
using ReaderFailureObserver = std::function<void(const char* what)>;

// A session's options; pondrix_options_init gives these defaults to hosts.
struct SessionOptions {
  // The scale's protocol; nullptr: the compatibility format ("pondrix").
  const ProtocolFacts* protocol = nullptr;
  int baudRate = 9600;
  Framing framing;
  // How often to ask a scale that only answers; 0: its protocol's own rate.
  std::chrono::milliseconds pollInterval{0};
  std::chrono::milliseconds staleAfter{1000};
  bool reconnect = true;
  std::chrono::milliseconds reconnectMin{100};
  std::chrono::milliseconds reconnectMax{2000};
  std::chrono::milliseconds connectTimeout{3000};
  // Start disconnected (and keep trying) when the device cannot be opened yet.
  bool openAbsent = false;
  // Empty: no daily log.
  std::string logDirectory;

  // What the compatibility functions need of the session under them; not
  // offered to hosts of the session functions.
  //
  // A port its owner opened and configured, and may give another device
  // while the reader runs: the session reads whatever device it holds, and
  // never opens, reopens, drops or closes one. nullptr: the session's own.
  SerialPort* heldPort = nullptr;
  // A decoder its owner keeps from one session to the next (what a line
  // leaves for the next one outlives the reader); it must outlive the
  // session. nullptr: the session makes its protocol's own.
  ScaleProtocol* decoder = nullptr;
  // Frames without the last byte of their end (CR LF lines keep the CR), as
  // the compatibility functions have always counted a line's bytes.
  bool dropFrameEndLast = false;
  // Whether anyone asks the session about its readings (its state, waits,
  // the sale, a listener). The compatibility functions take only the frames,
  // so their reader neither watches for a silent scale turning stale (no
  // timed wait per line) nor keeps the sale or a snapshot per line.
  bool monitored = true;
  FrameObserver onFrame;
  ReaderFailureObserver onReaderFailure;
};

}  // namespace pondrix
