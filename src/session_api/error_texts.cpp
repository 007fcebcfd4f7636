/*
 * Looks up the name and the advice text that belong to a pondrix_error code. The entries are
 * constants built at compile time, and a lookup walks them in turn and hands back a reference to
 * the match, or to a fallback entry when there is none. Nothing is allocated or changed, so
 * threads may look up codes at once without a lock.
 */
#include "session_api/error_texts.h"

#include <iterator>

#include "pondrix_session.h"

namespace pondrix {
namespace {

// Each row holds the code, its spelling as a string and a sentence for the user. Rows are found by
// their code, not by position, so their order is free, but a second row for the same code would
// never be reached. PONDRIX_ERR_UNSUPPORTED names two causes because errorCodeOf gives that code
// for both an unknown scheme and a missing command.
constexpr ErrorTexts kKnown[] = {
    {PONDRIX_OK, "PONDRIX_OK", "Success."},
    {PONDRIX_ERR_INVALID_ARGUMENT, "PONDRIX_ERR_INVALID_ARGUMENT",
     "Invalid argument: check for a null pointer, the struct's size field and the value's range."},
    {PONDRIX_ERR_NOT_FOUND, "PONDRIX_ERR_NOT_FOUND",
     "No such device or host: check the name and that the scale is plugged in."},
    {PONDRIX_ERR_BUSY, "PONDRIX_ERR_BUSY",
     "The device is in use by another program or session: close that first."},
    {PONDRIX_ERR_PERMISSION, "PONDRIX_ERR_PERMISSION",
     "Access to the device was refused: add the user to the device's group (e.g. dialout) or run with rights "
     "to it."},
    {PONDRIX_ERR_UNSUPPORTED_BAUD, "PONDRIX_ERR_UNSUPPORTED_BAUD",
     "The device does not support this baud rate: use a standard rate such as 9600."},
    {PONDRIX_ERR_TIMEOUT, "PONDRIX_ERR_TIMEOUT",
     "The wait timed out before the scale answered: try again or allow a longer timeout."},
    {PONDRIX_ERR_DISCONNECTED, "PONDRIX_ERR_DISCONNECTED",
     "The device is disconnected; the session keeps reconnecting: check the cable or network."},
    {PONDRIX_ERR_CLOSED, "PONDRIX_ERR_CLOSED",
     "The session is closed or the handle is unknown: open a new session."},
    {PONDRIX_ERR_NO_MEMORY, "PONDRIX_ERR_NO_MEMORY", "Out of memory: free memory and try again."},
    {PONDRIX_ERR_IO, "PONDRIX_ERR_IO", "The device failed a read or write: check the device and try again."},
    {PONDRIX_ERR_UNSUPPORTED, "PONDRIX_ERR_UNSUPPORTED",
     "Not supported: the device scheme is unknown (use a serial device name or tcp://host:port), or the "
     "scale's protocol has no such command and nothing was sent (do it on the scale itself)."},
    {PONDRIX_ERR_STALE, "PONDRIX_ERR_STALE",
     "The scale has stopped sending weights: check that it is switched on and streaming."},
    {PONDRIX_ERR_IN_CALLBACK, "PONDRIX_ERR_IN_CALLBACK",
     "Not allowed from the session's own callback: call it from another thread."},
    {PONDRIX_ERR_VALUE_TOO_LONG, "PONDRIX_ERR_VALUE_TOO_LONG",
     "The value needs more than the scale's 9 characters: use a smaller value or fewer decimals."},
    {PONDRIX_ERR_SUPERSEDED, "PONDRIX_ERR_SUPERSEDED",
     "Another command reached the scale before this one's effect showed: read the scale and send it again if "
     "needed."},
    {PONDRIX_ERR_NOT_SALE_READY, "PONDRIX_ERR_NOT_SALE_READY",
     "The weight does not meet the sale rules now: see the sale reason, fix what it says and take the sale "
     "again."},
    {PONDRIX_ERR_SCALE_REFUSED, "PONDRIX_ERR_SCALE_REFUSED",
     "The scale refused the command: see its reason in the error info, clear it on the scale and send the "
     "command again."},
};

// Its code is a fixed 0, not the number that was asked for, so a caller that wants to report that
// number must keep it.
constexpr ErrorTexts kUnknown{0, "unknown", "Unknown error code: compare it with the pondrix_error values."};

}  // namespace

// The reference is to static storage, so it stays valid after the call and must not be freed.
const ErrorTexts& errorTexts(int code) {
  // Stops at the first match: PONDRIX_ERR_BUSY, in the fourth row, takes four comparisons.
  for (const ErrorTexts& known : kKnown)
    if (known.code == code) return known;
  return kUnknown;
}

}  // namespace pondrix
