/*
 * Guards calibration in two steps: runCommand first checks that someone can answer, before it
 * opens the scale, and later asks with the value to be sent. Refusal at either step is a thrown
 * UserError.
 */
#include "cli/confirm.h"

#include <cstdio>
#include <iostream>

#include "cli/terminal.h"
#include "cli/user_error.h"

namespace pondrix::cli {

void requireConfirmationPossible() {
  if (stdinIsTerminal()) return;
  throw UserError("calibrate changes the scale's span; add --yes to confirm (nothing was sent).", kExitUsage);
}

void askToCalibrate(const std::string& device, const std::string& value) {
  std::fprintf(stderr,
               "Calibrate the span of %s with the test weight %s on it? This changes its calibration. [y/N] ",
               device.c_str(), value.c_str());
  // The prompt ends without a newline, so it is flushed before the wait for input.
  std::fflush(stderr);
  std::string answer;
  // At end of input the answer stays empty, which cancels like any other word not listed below.
  std::getline(std::cin, answer);
  if (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes") return;
  throw UserError("Calibration cancelled; nothing was sent.");
}

}  // namespace pondrix::cli
