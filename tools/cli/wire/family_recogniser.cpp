#include "cli/wire/family_recogniser.h"

#include <bitset>

#include "protocol/uart_framing.h"

namespace pondrix::cli {
namespace {

constexpr unsigned char kHighBit = 0x80;

// A refusal is no sign of a family: "\n?\r" is SMA's answer to what it
// does not know, and the head of NCI's.
bool counts(DecodedFrame::Kind kind) {
  return kind != DecodedFrame::Kind::Other && kind != DecodedFrame::Kind::Refused;
}

// The parity bit that makes the ones of the low seven bits even.
bool evenParityBit(unsigned char byte) { return std::bitset<7>(byte & kSevenBitMask).count() % 2 == 1; }

}  // namespace

unsigned char withParity(unsigned char byte, char parity) {
  const bool bit = evenParityBit(byte) == (parity == 'E');
  return static_cast<unsigned char>((byte & kSevenBitMask) | (bit ? kHighBit : 0));
}

// One family's reading of one view of the bytes.
struct FamilyRecogniser::Track {
  Track(const ProtocolFacts& f, bool seven)
      : facts(&f), protocol(f.make()), cutter(protocol->frameRule()), sevenBit(seven) {}

  void push(std::string_view bytes) {
    for (const std::string& frame : cutter.push(bytes)) {
      DecodedFrame decoded =
          protocol->decode(reinterpret_cast<const unsigned char*>(frame.c_str()), frame.size());
      if (!counts(decoded.kind)) continue;
      ++heard.frames;
      if (decoded.kind == DecodedFrame::Kind::Weight) heard.sample = decoded.weight;
      if (decoded.kind == DecodedFrame::Kind::Identification && !decoded.identification.empty())
        heard.identification = decoded.identification;
    }
  }

  const ProtocolFacts* facts;
  std::unique_ptr<ScaleProtocol> protocol;
  FrameCutter cutter;
  bool sevenBit;
  FamilyHeard heard;
};

FamilyRecogniser::FamilyRecogniser(const std::vector<const ProtocolFacts*>& families, int framesToSettle)
    : framesToSettle_(framesToSettle) {
  for (const bool seven : {false, true}) {
    for (const ProtocolFacts* facts : families) {
      if (facts == nullptr || facts->make == nullptr) continue;
      tracks_.push_back(std::make_unique<Track>(*facts, seven));
      tracks_.back()->heard.facts = facts;
    }
  }
}

FamilyRecogniser::~FamilyRecogniser() = default;

void FamilyRecogniser::push(std::string_view bytes) {
  std::string seven(bytes);
  for (char& c : seven) {
    const auto byte = static_cast<unsigned char>(c);
    const bool high = (byte & kHighBit) != 0;
    evenSoFar_ = evenSoFar_ && high == evenParityBit(byte);
    oddSoFar_ = oddSoFar_ && high != evenParityBit(byte);
    c = static_cast<char>(byte & kSevenBitMask);
  }
  for (const std::unique_ptr<Track>& track : tracks_) track->push(track->sevenBit ? seven : bytes);
}

std::optional<FamilyHeard> FamilyRecogniser::settled() const {
  // As heard first: a family that decodes as is needs no parity story.
  for (const std::unique_ptr<Track>& track : tracks_) {
    if (track->heard.frames < framesToSettle_) continue;
    if (!track->sevenBit) return track->heard;
    // Bytes that never used the high bit decode the same in both views.
    if (!evenSoFar_ && !oddSoFar_) continue;
    FamilyHeard heard = track->heard;
    heard.sevenBitParity = evenSoFar_ ? 'E' : 'O';
    return heard;
  }
  return std::nullopt;
}

std::optional<FamilyHeard> FamilyRecogniser::likeliest() const {
  const Track* best = nullptr;
  for (const std::unique_ptr<Track>& track : tracks_) {
    if (track->heard.frames > 0 && (best == nullptr || track->heard.frames > best->heard.frames))
      best = track.get();
  }
  if (best == nullptr) return std::nullopt;
  return best->heard;
}

bool FamilyRecogniser::anyFrame() const { return likeliest().has_value(); }

const ProtocolFacts* familyOfFrame(std::string_view frame,
                                   const std::vector<const ProtocolFacts*>& families) {
  for (const ProtocolFacts* facts : families) {
    if (facts == nullptr || facts->make == nullptr) continue;
    const std::unique_ptr<ScaleProtocol> protocol = facts->make();
    const std::string text(frame);
    if (counts(protocol->decode(reinterpret_cast<const unsigned char*>(text.c_str()), text.size()).kind))
      return facts;
  }
  return nullptr;
}

}  // namespace pondrix::cli
