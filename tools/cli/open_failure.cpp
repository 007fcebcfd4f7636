/*
 * Turns a failed open into one line for the user and a matching exit code. The sentence and the
 * exit code both look at the hint before the error code, so a hinted failure is never called a
 * usage mistake. Otherwise the error code picks the sentence, and the form of the name, network
 * address or port, picks the advice in it. The functions keep no state and open nothing.
 */
#include "cli/open_failure.h"

#include <cctype>

#include "cli/user_error.h"
#include "pondrix_session.h"

namespace pondrix::cli {
namespace {

// The system's texts end without a full stop; the library's end with one.
std::string asClause(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  // Text made only of dots and spaces comes back empty; "Access is denied. " becomes "Access is
  // denied", so callers can add their own ending.
  return text;
}

std::string notFound(const OpenFailure& failure) {
  if (isNetworkDevice(failure.name)) {
    return "Nothing answers at " + failure.name + " (" + asClause(failure.message) +
           "); check the host, the port and that the converter is on.";
  }
  return (isPortName(failure.name) ? "No such port: " : "No such device: ") + failure.name + ".";
}

}  // namespace

bool isPortName(const std::string& name) {
  // The prefix is four characters, so "\\.\COM12" is judged as "COM12".
  const std::string bare = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
  // "COM" and at least one digit; this also keeps the three-letter loop inside the string.
  if (bare.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(bare[i])) != "COM"[i]) return false;
  }
  for (std::size_t i = 3; i < bare.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(bare[i]))) return false;
  }
  return true;
}

std::string openFailureSentence(const OpenFailure& failure) {
  const std::string& name = failure.name;
  // The hint continues the name as its subject, as in "/dev/null is not a serial device."
  if (failure.hint) return name + " " + *failure.hint + ".";
  switch (failure.error) {
    case PONDRIX_ERR_NOT_FOUND: return notFound(failure);
    case PONDRIX_ERR_BUSY:
      if (failure.holder && failure.openableAnyway) {
        return name + " is busy: " + *failure.holder +
               " has it open; close that program, choose another port, or add --even-if-busy to listen "
               "beside it (it then misses what this reads).";
      }
      if (failure.holder) {
        return name + " is busy: " + *failure.holder +
               " has it open; close that program or choose another port.";
      }
      return name + " is busy: another program has it open.";
    case PONDRIX_ERR_PERMISSION:
      return "Permission denied on " + name + "; add your user to the dialout group (or the device's group).";
    case PONDRIX_ERR_UNSUPPORTED_BAUD:
      return name + " does not accept " + std::to_string(failure.baud) +
             " baud; use a standard rate such as 9600.";
    case PONDRIX_ERR_TIMEOUT:
      return name + " did not answer the connection in time; check the host and the port.";
    case PONDRIX_ERR_UNSUPPORTED:
      return "'" + name +
             "' is not a device this tool can open; give a serial device, COMn or tcp://host:port.";
    case PONDRIX_ERR_INVALID_ARGUMENT:
      if (isNetworkDevice(name)) return "'" + name + "' is not a valid address; write it as tcp://host:port.";
      return "'" + name + "' is not a usable device name; give a serial device, COMn or tcp://host:port.";
    default: return "Could not open " + name + ": " + asClause(failure.message) + ".";
  }
}

int openFailureExitCode(const OpenFailure& failure) {
  // A hint means the system had looked at a real device, so even an invalid-argument code then
  // exits as a failure.
  const bool badName = !failure.hint && (failure.error == PONDRIX_ERR_INVALID_ARGUMENT ||
                                         failure.error == PONDRIX_ERR_UNSUPPORTED);
  return badName ? kExitUsage : kExitFailure;
}

bool isNetworkDevice(const std::string& name) { return name.rfind("tcp://", 0) == 0; }

}  // namespace pondrix::cli
