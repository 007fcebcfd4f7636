// Which protocol family a line carries, from what was heard alone: the
// bytes cut by each family's frame rule and decoded by its own decoder.
// Two frames of one family settle it. Each family also reads the bytes as
// a 7-bit UART would (the parity bit dropped), so a 7E1 or 7O1 scale heard
// at 8N1 (the high bit then carries its parity) is named with its framing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/wire/frame_cutter.h"
#include "protocol/scale_protocol.h"

namespace pondrix::cli {

struct FamilyHeard {
  const ProtocolFacts* facts = nullptr;
  int frames = 0;  // frames its decoder took (weights, replies, acknowledgements; no refusals)
  std::optional<ReadingValues> sample;  // the last weight, if one came
  std::string identification;
  // The parity the bytes carried in their high bit, when the family decodes
  // only with it dropped: 'E' or 'O'; 0 when the bytes decode as heard.
  char sevenBitParity = 0;
};

class FamilyRecogniser {
 public:
  // Heard unasked; an answer to a probe settles it alone.
  static constexpr int kFramesToSettle = 2;

  explicit FamilyRecogniser(const std::vector<const ProtocolFacts*>& families,
                            int framesToSettle = kFramesToSettle);
  ~FamilyRecogniser();
  FamilyRecogniser(const FamilyRecogniser&) = delete;
  FamilyRecogniser& operator=(const FamilyRecogniser&) = delete;

  void push(std::string_view bytes);
  // The first family with enough frames; nullopt while none has.
  std::optional<FamilyHeard> settled() const;
  // The family with the most frames, however few: what a line that does
  // not decode as expected most likely is.
  std::optional<FamilyHeard> likeliest() const;
  bool anyFrame() const;

 private:
  struct Track;

  std::vector<std::unique_ptr<Track>> tracks_;
  int framesToSettle_;
  bool evenSoFar_ = true;
  bool oddSoFar_ = true;
};

// byte (7 bits) with its parity bit ('E' or 'O') in the high bit, as a
// 7E1 or 7O1 scale's byte arrives at a port set to 8N1.
unsigned char withParity(unsigned char byte, char parity);

// The family a single frame (say, the last undecodable line a session kept)
// looks like, by the same decoders; nullptr when none takes it.
const ProtocolFacts* familyOfFrame(std::string_view frame, const std::vector<const ProtocolFacts*>& families);

}  // namespace pondrix::cli
