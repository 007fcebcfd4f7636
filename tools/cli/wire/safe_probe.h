// What `detect --identify` may write to a scale it does not know yet: one
// read-only request per family, in the order that keeps each family's
// bytes away from the others (an MT-SICS or A&D scale answers before the
// bare `S` that starts an A&D stable read, an SMA scale before the NCI
// status). A single-byte family acts on a byte the moment it arrives, so
// every probe is checked against the bytes that act on any family.
#pragma once

#include <string_view>
#include <vector>

namespace pondrix::cli {

struct SafeProbe {
  // The family whose answer it draws, as knownProtocols() names it; empty
  // for the line end sent first at each setting, which ends whatever a
  // write at another setting left garbled in a scale's line buffer.
  std::string_view family;
  std::string_view bytes;
  // Sent after the answer window whatever came: the echo test leaves the
  // scale in echo mode until it is switched off.
  std::string_view always;
  // The answer holds these bytes (the echo test; a level reply the family's
  // decoder has no use for); empty: judged by the family's decoder.
  std::string_view exactAnswer;
};

// In the order to send; a family's later probes only when its earlier ones
// drew nothing.
const std::vector<SafeProbe>& safeProbes();

// False when bytes hold one that zeroes, tares, clears, changes units,
// switches off, resets, starts a stream or aborts on some family, read as
// a 7-bit UART reads it: Z T C U X @ ESC anywhere, R or S after a LF.
bool probeIsSafe(std::string_view bytes);

}  // namespace pondrix::cli
