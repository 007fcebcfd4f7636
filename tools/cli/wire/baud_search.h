// Finding a scale's baud rate by listening: each common rate in turn until
// a weight line decodes. Never writes, unless asked to send the
// identification request at each rate. Only a weight line that decodes is
// a scale found: a reply to the request proves the rate, not that the
// scale's weights can be read. Behind a tcp:// converter the converter
// sets the rate, so there is one listen and no rate to report.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/wire/wire_listener.h"
#include "decode/measurement_store.h"

namespace pondrix::cli {

// Most likely first: scales ship at 9600, then the rates around it.
inline const std::vector<int> kCommonBauds = {9600, 19200, 4800, 2400, 38400, 57600, 115200, 1200};

struct SearchBounds {
  // The listen at a rate, beyond the wire time of a few lines at that rate:
  // what the scale sent before the switch arrives garbled first, and the
  // first line may be half.
  std::chrono::milliseconds perRate{400};
  // No byte at all this long at the first rate: the line is silent at
  // every rate (a UART at a wrong rate still receives something).
  std::chrono::milliseconds silence{1000};
};

enum class SearchOutcome { Found, Silent, NoLine, Undecodable, AnswersOnly, Busy, OpenFailed };

struct PortFinding {
  std::string device;
  SearchOutcome outcome = SearchOutcome::Silent;
  int baud = 0;                 // Found: the rate; Undecodable, AnswersOnly: where lines came
  std::string framing = "8N1";  // the only framing the library sets
  bool converter = false;       // tcp://: the converter sets rate and framing, baud stays 0
  Measurement sample;           // Found: the weight line
  std::string identification;   // the reply to the identification request, when asked and one came
  std::string lastUndecodable;  // Undecodable: made printable
  std::optional<std::string> holder;
  std::string openFailure;  // Busy, OpenFailed: the sentence
  std::vector<int> triedBauds;
  double seconds = 0;
  bool interrupted = false;  // the stop came first: no finding
};

struct SearchRequest {
  // Send the identification request at each rate; a reply settles the rate.
  bool identify = false;
  WireOpenOptions open;
};

// Listens on device at each rate in turn, each for its bounded time
// however the bytes come, until a find or the stop.
PortFinding searchBaud(const std::string& device, const std::vector<int>& bauds, const SearchBounds& bounds,
                       const SearchRequest& request, WireStop& stop);

}  // namespace pondrix::cli
