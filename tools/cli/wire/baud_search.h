// Finding a scale's line settings and protocol family by listening: each
// candidate baud rate and framing in turn until a family's frames decode.
// Writes nothing unless asked to probe; then only the read-only requests
// of safe_probe.h, and the compatibility format's identification request
// only where that format was heard. Behind a tcp:// converter the
// converter sets rate and framing, so there is one listen and no rate to
// report.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/wire/wire_listener.h"
#include "protocol/reading_values.h"
#include "protocol/scale_protocol.h"
#include "protocol/uart_framing.h"
#include "protocol/weight_fields.h"

namespace pondrix::cli {

// Most likely first: scales ship at 9600, then the rates around it.
inline const std::vector<int> kCommonBauds = {9600, 19200, 4800, 2400, 38400, 57600, 115200, 1200};

struct LineSetting {
  int baud = 9600;
  Framing framing;
  // The families that answer only when asked ship at the first settings;
  // the compatibility format's other rates are only listened to, but for
  // the slowest, which is probed first.
  bool probe = true;
};

// The settings the families ship with, most common first, then the
// compatibility format's other rates at 8N1; with bauds or framings
// given, only those (each rate at each framing).
std::vector<LineSetting> lineSettings(const std::vector<int>& bauds, const std::vector<Framing>& framings);

struct SearchBounds {
  // The listen at a setting, beyond the wire time of a few lines at its
  // rate: what the scale sent before the switch arrives garbled first,
  // and a slow indicator sends a line a second.
  std::chrono::milliseconds listen{1500};
  // No byte at all this long at the first setting: the line is silent at
  // every one (a UART at a wrong rate still receives something).
  std::chrono::milliseconds silence{1000};
  // The wait for the answer to one probe.
  std::chrono::milliseconds answer() const;
};

enum class SearchOutcome { Found, Silent, NoLine, Undecodable, AnswersOnly, Busy, OpenFailed };

// The compatibility format's name among the families.
inline constexpr const char* kPondrixFamily = "pondrix";

struct PortFinding {
  std::string device;
  SearchOutcome outcome = SearchOutcome::Silent;
  int baud = 0;                 // Found: the rate; Undecodable, AnswersOnly: where lines came
  std::string framing = "8N1";  // Found: the framing the scale sends
  bool converter = false;       // tcp://: the converter sets rate and framing, baud stays 0
  std::string family;           // Found, AnswersOnly: the family's name ("pondrix", "sma"...)
  std::string familyTitle;
  bool probed = false;                   // the family answered a probe: it sends only when asked
  std::string heardAt;                   // Found at another framing than the port's: the port's ("8N1")
  Measurement sample;                    // Found, compatibility format: the weight line
  std::optional<ReadingValues> reading;  // Found, another family: its last weight, if one came
  std::string identification;            // the scale's identification, where one came
  std::string lastUndecodable;           // Undecodable: made printable
  std::string likelyFamily;              // Undecodable: the family a few frames looked like
  std::optional<std::string> holder;
  std::string openFailure;  // Busy, OpenFailed: the sentence
  std::vector<int> triedBauds;
  bool identify = false;  // probes were allowed
  double seconds = 0;
  bool interrupted = false;  // the stop came first: no finding
};

struct SearchRequest {
  // Probe the families that answer only when asked, at each setting.
  bool identify = false;
  WireOpenOptions open;
  // The families to recognise besides the compatibility format (which the
  // listener decodes itself).
  std::vector<const ProtocolFacts*> families;
};

// Listens on device at each setting in turn, each for its bounded time
// however the bytes come, until a find or the stop.
PortFinding searchLine(const std::string& device, const std::vector<LineSetting>& settings,
                       const SearchBounds& bounds, const SearchRequest& request, WireStop& stop);

}  // namespace pondrix::cli
