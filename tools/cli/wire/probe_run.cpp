/*
 * Writes the safe probes one after another and stops at the first that draws an acceptable answer.
 * For each, sendProbe drains the input, writes the request and listens until the expected bytes or
 * a frame the family's decoder takes has come, or the limit passes.
 */
#include "cli/wire/probe_run.h"

#include <algorithm>

#include "cli/wire/safe_probe.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A late answer to the probe before, or a stray byte, ends within this.
constexpr std::chrono::milliseconds kQuiet{60};

const ProtocolFacts* familyNamed(const std::vector<const ProtocolFacts*>& families, std::string_view name) {
  const auto found = std::find_if(families.begin(), families.end(),
                                  [&](const ProtocolFacts* facts) { return facts && facts->name == name; });
  return found == families.end() ? nullptr : *found;
}

// Where the exact answer came in heard, as is (parity 0) or with each
// byte's high bit its 7E1 or 7O1 parity ('E', 'O'); nullopt when it did not.
// The bytes before it may be the tail of another answer.
std::optional<char> exactAnswerIn(const std::string& heard, std::string_view answer) {
  if (heard.find(answer) != std::string::npos) return '\0';
  for (const char parity : {'E', 'O'}) {
    std::string sent(answer);
    // For 'E', 'I' (0x49, three one bits) becomes 0xC9; for 'O' it stays 0x49.
    for (char& c : sent) c = static_cast<char>(withParity(static_cast<unsigned char>(c), parity));
    if (heard.find(sent) != std::string::npos) return parity;
  }
  return std::nullopt;
}

std::optional<char> exactAnswerCame(WireListener& wire, std::string_view answer,
                                    std::chrono::milliseconds limit) {
  std::string heard;
  wire.listen(limit, [&](const WireChunk& chunk) {
    heard += chunk.bytes;
    // Searches all bytes so far, not just this chunk, because an answer may be split over several
    // reads.
    return !exactAnswerIn(heard, answer);
  });
  return exactAnswerIn(heard, answer);
}

std::optional<FamilyHeard> decodedAnswer(WireListener& wire, const ProtocolFacts& facts,
                                         std::chrono::milliseconds limit) {
  FamilyRecogniser answer({&facts}, 1);
  wire.listen(limit, [&](const WireChunk& chunk) {
    answer.push(chunk.bytes);
    return !answer.settled();
  });
  return answer.settled();
}

std::optional<FamilyHeard> sendProbe(WireListener& wire, const SafeProbe& probe, const ProtocolFacts& facts,
                                     std::chrono::milliseconds limit) {
  drainInput(wire, limit);
  if (!wire.send(probe.bytes)) return std::nullopt;
  std::optional<FamilyHeard> heard;
  if (probe.exactAnswer.empty()) {
    heard = decodedAnswer(wire, facts, limit);
  } else if (const std::optional<char> parity = exactAnswerCame(wire, probe.exactAnswer, limit)) {
    // The optional is tested, not the character in it: an answer that came as is holds '\0' and
    // still counts. No decoder ran, so the result has no sample or identification.
    heard.emplace();
    heard->facts = &facts;
    heard->frames = 1;
    heard->sevenBitParity = *parity;
  }
  // Sent whether or not an answer came, and its own reply is drained so that it cannot pass for
  // the next probe's.
  if (!probe.always.empty()) {
    wire.send(probe.always);
    drainInput(wire, limit);
  }
  return heard;
}

}  // namespace

void drainInput(WireListener& wire, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  bool got = true;
  // Each pass listens for the full quiet time, and a pass without bytes ends the loop. The limit
  // is checked between passes, so the last one may overrun it: with 100 ms, passes can start at 0
  // and 60 and end near 120.
  while (got && Clock::now() < end) {
    got = false;
    wire.listen(kQuiet, [&](const WireChunk&) {
      got = true;
      return true;
    });
  }
}

std::optional<FamilyHeard> probeFamilies(WireListener& wire,
                                         const std::vector<const ProtocolFacts*>& families,
                                         std::chrono::milliseconds answer) {
  for (const SafeProbe& probe : safeProbes()) {
    if (!probeIsSafe(probe.bytes) || !probeIsSafe(probe.always)) continue;
    if (probe.family.empty()) {
      wire.send(probe.bytes);
      continue;  // its answers, if any, are drained before the next
    }
    const ProtocolFacts* facts = familyNamed(families, probe.family);
    if (facts == nullptr) continue;
    std::optional<FamilyHeard> heard = sendProbe(wire, probe, *facts, answer);
    // Checked before the stop, so an answer that has already come is returned even when the user
    // interrupts.
    if (heard) return heard;
    if (wire.stopped()) break;
  }
  return std::nullopt;
}

}  // namespace pondrix::cli
