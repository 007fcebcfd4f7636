// Asking before a command that changes the scale's calibration.
#pragma once

#include <string>

namespace pondrix::cli {

// Throws a usage error when there is no terminal to ask on (give --yes).
void requireConfirmationPossible();

// Asks on the terminal; throws UserError unless the answer is yes.
void askToCalibrate(const std::string& device, const std::string& value);

}  // namespace pondrix::cli
