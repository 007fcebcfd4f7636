#include "cli/line_diagnosis.h"

namespace pondrix::cli {

std::string whyNoWeight(pondrix_scale* scale) {
  pondrix_line_statistics seen;
  pondrix_line_statistics_init(&seen);
  if (pondrix_get_line_statistics(scale, &seen) != PONDRIX_OK) {
    return "check the cable, the port and the baud rate.";
  }
  if (seen.bytes == 0) return "nothing arrived; check the cable, the port and that the scale is on.";
  if (seen.lines == 0) {
    return std::to_string(seen.bytes) +
           " bytes arrived but no line ended in CR LF; check the baud rate and framing (8N1).";
  }
  if (seen.weight_lines == 0) {
    return std::to_string(seen.lines) + " lines arrived but none was a weight line (last: \"" +
           seen.last_undecodable + "\"); check the scale's output format.";
  }
  return "the scale stopped sending weights; check that it is on and streaming.";
}

std::string lineSoFar(pondrix_scale* scale) {
  pondrix_line_statistics seen;
  pondrix_line_statistics_init(&seen);
  if (pondrix_get_line_statistics(scale, &seen) != PONDRIX_OK) return "";
  if (seen.bytes == 0) return "nothing arrived yet; check the cable and that the scale is on";
  if (seen.lines == 0) {
    return std::to_string(seen.bytes) + " bytes but no CR LF line; wrong baud rate or framing?";
  }
  if (seen.weight_lines == 0) {
    return std::to_string(seen.lines) +
           " lines that do not decode; another output format on the scale? (last: \"" +
           seen.last_undecodable + "\")";
  }
  return "weight lines arrive";
}

}  // namespace pondrix::cli
