#pragma once

#include <chrono>
#include <string>

#include "protocol/uart_framing.h"

namespace pondrix {
struct ProtocolFacts;
}

namespace pondrix {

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
};

}  // namespace pondrix
