/*
 * Turns a library error code and a scale's name into the status, error word and sentence that a
 * client is given. A failed command enters through commandErrorOf, which rewords two codes and
 * hands the others to scaleErrorOf, the general table. A refusal by the scale itself ends in
 * scaleRefusalOf, reached from that table or called directly with the session's text. No state is
 * kept between calls.
 */
#include "service/scales/scale_errors.h"

#include "pondrix_session.h"

namespace pondrix::serve {

// A command the library refused because the scale is not live was not
// written: say so, or a till would think it may still act.
ScaleError commandErrorOf(int code, const std::string& scale) {
  const std::string name = "'" + scale + "'";
  // Status and error word match what scaleErrorOf gives for this code; only the sentence differs,
  // so a client that branches on the word needs a single case.
  if (code == PONDRIX_ERR_STALE) {
    return ScaleError{503, "stale",
                      "The scale " + name +
                          " is not sending weights, so nothing was sent; check that it is on and "
                          "sending, then send the command again."};
  }
  if (code == PONDRIX_ERR_DISCONNECTED) {
    return ScaleError{503, "disconnected",
                      "The scale " + name +
                          " is disconnected, so nothing was sent; the service keeps reconnecting, "
                          "send the command again when it is live."};
  }
  return scaleErrorOf(code, scale);
}

// The session's own sentence quotes the scale and says what to do; without
// one the command is at least named.
ScaleError scaleRefusalOf(const std::string& scale, const std::string& effect, const std::string& sentence) {
  // A given sentence goes out unchanged, and scale and effect are then ignored.
  if (!sentence.empty()) return ScaleError{409, "scale_refused", sentence};
  return ScaleError{409, "scale_refused",
                    "The scale '" + scale + "' refused " + effect +
                        "; check the load and the scale's display, then send it again."};
}

// Meant for failures only: success has no case and would come out as the 500 of the default.
ScaleError scaleErrorOf(int code, const std::string& scale) {
  const std::string name = "'" + scale + "'";
  switch (code) {
    case PONDRIX_ERR_DISCONNECTED:
      return ScaleError{503, "disconnected",
                        "The scale " + name +
                            " is disconnected; the service keeps reconnecting, try again "
                            "when it is live."};
    case PONDRIX_ERR_STALE:
      return ScaleError{503, "stale",
                        "The scale " + name +
                            " has sent no weight for over its stale limit; check that it is "
                            "on and sending."};
    case PONDRIX_ERR_TIMEOUT:
      return ScaleError{504, "timeout", "The scale " + name + " did not answer in time; try again."};
    case PONDRIX_ERR_IO:
      return ScaleError{502, "io_error",
                        "Writing to the scale " + name + " failed; check its cable or link."};
    case PONDRIX_ERR_CLOSED:
      return ScaleError{503, "closed", "The scale " + name + " is closed; the service is stopping."};
    case PONDRIX_ERR_VALUE_TOO_LONG:
      // The library's text is looked up by code alone, so this sentence does not name the scale.
      return ScaleError{400, "value_too_long", pondrix_strerror(PONDRIX_ERR_VALUE_TOO_LONG)};
    case PONDRIX_ERR_SUPERSEDED:
      return ScaleError{409, "superseded",
                        "Another command reached the scale " + name +
                            " before this one's effect showed; read the scale and send it again if needed."};
    case PONDRIX_ERR_UNSUPPORTED:
      return ScaleError{501, "unsupported",
                        "The protocol of the scale " + name +
                            " has no such command, so nothing was sent; GET /v1/scales names its protocol "
                            "and docs/protocols.md says what each protocol can do."};
    // Only the code is known here, so the empty sentence selects the fallback: for counter it
    // begins "The scale 'counter' refused the command".
    case PONDRIX_ERR_SCALE_REFUSED: return scaleRefusalOf(scale, "the command", "");
    case PONDRIX_ERR_INVALID_ARGUMENT:
      return ScaleError{400, "invalid_value", "The scale cannot take that value."};
    // A code without a case keeps its number for diagnosis: 42 on counter gives "The command to
    // 'counter' failed (code 42)."
    default:
      return ScaleError{500, "failed",
                        "The command to " + name + " failed (code " + std::to_string(code) + ")."};
  }
}

}  // namespace pondrix::serve
