/*
 * Puts a missing weight into words by combining the session's current reading with its last error
 * or its line statistics. One path serves a wait that has already failed and returns a full
 * sentence; the other serves a monitor still waiting and returns a clause. For lines that do not
 * decode, the clause also tries the last one against the other known protocol families.
 */
#include "cli/line_diagnosis.h"

#include <cstdlib>

#include "cli/wire/family_recogniser.h"
#include "protocol/scale_protocol.h"

namespace pondrix::cli {
namespace {

// The session keeps the last such line printable, "\xHH" for every other
// byte and the LF it was cut at dropped: the bytes again, LF restored.
std::string frameOf(const std::string& printable) {
  std::string bytes;
  for (std::size_t i = 0; i < printable.size(); ++i) {
    // The four characters \x41 become the single byte 'A'; the 3 added here and the loop's own
    // step pass over them. An escape cut short at the end of the text is copied as it stands.
    if (printable.compare(i, 2, "\\x") == 0 && i + 4 <= printable.size()) {
      bytes += static_cast<char>(std::strtol(printable.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      bytes += printable[i];
    }
  }
  return bytes + "\n";
}

// ", likely protocol indicator (...)": the family whose decoder takes the
// last line; empty when none does.
std::string likelyFamily(const std::string& lastUndecodable) {
  std::vector<const ProtocolFacts*> families;
  for (const ProtocolFacts& facts : knownProtocols()) {
    if (facts.name != "pondrix") families.push_back(&facts);
  }
  const ProtocolFacts* facts = familyOfFrame(frameOf(lastUndecodable), families);
  if (facts == nullptr) return "";
  return ", likely protocol " + std::string(facts->name) + " (" + std::string(facts->title) + ")";
}

}  // namespace

std::string whyNoWeight(pondrix_scale* scale) {
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  pondrix_error_info said;
  pondrix_error_info_init(&said);
  const bool known = pondrix_read(scale, &reading) == PONDRIX_OK;
  // The wait that just failed left the library's sentence for it.
  const bool noWeightYet = known && reading.no_weight != PONDRIX_NO_WEIGHT_NONE;
  // Only a stale or timeout error describes the failed wait; a last error of another kind is
  // passed over and the sentences below apply.
  if (noWeightYet && pondrix_last_error(scale, &said) == PONDRIX_OK &&
      (said.error == PONDRIX_ERR_STALE || said.error == PONDRIX_ERR_TIMEOUT)) {
    return said.message;
  }
  if (known && reading.state == PONDRIX_STATE_DISCONNECTED) {
    return "The device disconnected: check the cable or the network.";
  }
  if (noWeightYet)
    return "No weight line has come since the device opened: check the cable and the baud rate.";
  // Reached when weights came earlier and the device is not disconnected, and also when the
  // reading could not be fetched.
  return "The scale stopped sending weights: check that it is on and streaming.";
}

std::string lineSoFar(pondrix_scale* scale) {
  pondrix_reading reading;
  pondrix_reading_init(&reading);
  pondrix_line_statistics seen;
  pondrix_line_statistics_init(&seen);
  // Both calls must succeed, since the reading picks the case and the statistics supply its counts
  // and last line.
  if (pondrix_read(scale, &reading) != PONDRIX_OK || pondrix_get_line_statistics(scale, &seen) != PONDRIX_OK)
    return "";
  switch (reading.no_weight) {
    case PONDRIX_NO_WEIGHT_NOTHING: return "nothing arrived yet; check the cable and that the scale is on";
    case PONDRIX_NO_WEIGHT_NO_LINE_END:
      return std::to_string(seen.bytes) + " bytes but no CR LF line; wrong baud rate or framing?";
    case PONDRIX_NO_WEIGHT_UNDECODABLE:
      return std::to_string(seen.undecodable_lines) +
             " lines that do not decode; another output format on the scale? (last: \"" +
             seen.last_undecodable + "\")" + likelyFamily(seen.last_undecodable);
    case PONDRIX_NO_WEIGHT_REPLIES_ONLY:
      return "replies but no weight line; is the scale set to send continuously?";
    default: return "weight lines arrive";
  }
}

}  // namespace pondrix::cli
