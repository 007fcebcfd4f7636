// A pondrix_error as the service's clients are told it: the HTTP status,
// the error word and one sentence, the same over HTTP and MQTT.
#pragma once

#include <string>

namespace pondrix::serve {

struct ScaleError {
  int status = 500;   // the HTTP status
  std::string error;  // "disconnected", "stale", "timeout", ...
  std::string reason;
};

// A pondrix_error code of a read or a wait on the scale.
ScaleError scaleErrorOf(int code, const std::string& scale);
// As scaleErrorOf for a command's result: a refusal because the scale is
// not live says that nothing was sent.
ScaleError commandErrorOf(int code, const std::string& scale);
// The scale answered that it cannot do the command now (PONDRIX_ERR_SCALE_REFUSED);
// sentence: the session's last error, which quotes the scale ("" when none).
ScaleError scaleRefusalOf(const std::string& scale, const std::string& effect, const std::string& sentence);

}  // namespace pondrix::serve
