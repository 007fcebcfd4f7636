/*
 * Wraps the library's C session functions so that callers get Reading, CommandResult and
 * SaleResult values. Methods that yield a reading initialise a raw struct, let the library fill it
 * and convert it with toReading, whatever the call returned. sendCommand fills in a ticket that
 * outcome takes later, while send goes through the separate functions and gives none. A failed
 * open is thrown as OpenError; later library failures come back as error codes, or from read as
 * the closed state.
 */
#include "client/scale_handle.h"

#include <algorithm>
#include <climits>

namespace pondrix::client {
namespace {

// A millisecond count can be wider than int, so it is limited before the cast: -5 becomes 0, and
// with a 32-bit int 3000000000 becomes 2147483647.
int clampedMs(std::chrono::milliseconds timeout) {
  return timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(std::max<long long>(0, timeout.count()));
}

int commandKindOf(Command command) {
  switch (command) {
    case Command::Zero: return PONDRIX_COMMAND_ZERO;
    case Command::ForceZero: return PONDRIX_COMMAND_FORCE_ZERO;
    case Command::Tare: return PONDRIX_COMMAND_TARE;
    case Command::ZeroPoint: return PONDRIX_COMMAND_ZERO_POINT;
    case Command::PresetTare: return PONDRIX_COMMAND_PRESET_TARE;
    case Command::Calibrate: return PONDRIX_COMMAND_CALIBRATE;
    case Command::ClearTare: return PONDRIX_COMMAND_CLEAR_TARE;
  }
  // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
  // when a new Command is not handled above.
  return 0;
}

}  // namespace

// Both fields count: NOT_CONFIRMED with PONDRIX_ERR_CLOSED is final, and so is a timeout with
// another outcome.
bool stillOpen(const CommandResult& result) {
  return result.outcome == PONDRIX_OUTCOME_NOT_CONFIRMED &&
         (result.error == PONDRIX_ERR_TIMEOUT || result.error == PONDRIX_ERR_STALE);
}

ScaleHandle::ScaleHandle(const std::string& device, const pondrix_options& options) {
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  // When a constructor throws, its destructor does not run, so pondrix_close is not called after a
  // failed open.
  if (pondrix_open(device.c_str(), &options, &scale_, &why) != PONDRIX_OK) throw OpenError(why);
}

ScaleHandle::~ScaleHandle() { pondrix_close(scale_); }

Reading ScaleHandle::read() const {
  pondrix_reading raw;
  pondrix_reading_init(&raw);
  // Only the state is overwritten; the other fields stay as the initialiser and the call left
  // them.
  if (pondrix_read(scale_, &raw) != PONDRIX_OK) raw.state = PONDRIX_STATE_CLOSED;
  return toReading(raw);
}

int ScaleHandle::wait(int condition, std::chrono::milliseconds timeout, Reading& reading) const {
  pondrix_reading raw;
  pondrix_reading_init(&raw);
  const int result = pondrix_wait(scale_, condition, clampedMs(timeout), &raw);
  reading = toReading(raw);
  return result;
}

int ScaleHandle::send(Command command, double value) const {
  switch (command) {
    case Command::Zero: return pondrix_zero(scale_);
    case Command::ForceZero: return pondrix_force_zero(scale_);
    case Command::Tare: return pondrix_tare(scale_);
    case Command::ZeroPoint: return pondrix_zero_point(scale_);
    case Command::PresetTare: return pondrix_preset_tare(scale_, value);
    case Command::Calibrate: return pondrix_calibrate(scale_, value);
    case Command::ClearTare: return pondrix_clear_tare(scale_);
  }
  return PONDRIX_ERR_INVALID_ARGUMENT;
}

int ScaleHandle::sendCommand(Command command, double value, std::uint64_t& ticket) const {
  return pondrix_send_command(scale_, commandKindOf(command), value, &ticket);
}

CommandResult ScaleHandle::outcome(std::uint64_t ticket, std::chrono::milliseconds within) const {
  pondrix_reading raw;
  pondrix_reading_init(&raw);
  CommandResult result;
  result.error = pondrix_command_outcome(scale_, ticket, clampedMs(within), &result.outcome, &raw);
  result.reading = toReading(raw);
  // Fetched right after the call, because the last error belongs to the session and not to this
  // ticket.
  if (result.error == PONDRIX_ERR_SCALE_REFUSED) result.refusal = lastErrorMessage();
  return result;
}

int ScaleHandle::identify(std::chrono::milliseconds timeout, std::string& code) const {
  // Room for any family's code (an MT-SICS serial number is longer than the 7 characters of "pondrix").
  char text[64] = {};
  const int result = pondrix_identify(scale_, clampedMs(timeout), text, sizeof text);
  // On failure the caller's string keeps what it held before.
  if (result == PONDRIX_OK) code = text;
  return result;
}

std::string ScaleHandle::lastErrorMessage() const {
  pondrix_error_info info;
  pondrix_error_info_init(&info);
  if (pondrix_last_error(scale_, &info) != PONDRIX_OK || info.error == PONDRIX_OK) return "";
  return info.message;
}

int ScaleHandle::setSaleRules(const pondrix_sale_rules& rules) const {
  return pondrix_set_sale_rules(scale_, &rules);
}

SaleResult ScaleHandle::saleReady(std::chrono::milliseconds timeout) const {
  pondrix_reading raw;
  pondrix_reading_init(&raw);
  SaleResult result;
  // The reason starts as PONDRIX_SALE_NOT_LIVE from SaleResult, and that stands if the call sets
  // none.
  result.error = pondrix_wait_sale_ready(scale_, clampedMs(timeout), &raw, &result.reason);
  result.reading = toReading(raw);
  return result;
}

SaleResult ScaleHandle::takeSale() const {
  pondrix_reading raw;
  pondrix_reading_init(&raw);
  SaleResult result;
  result.error = pondrix_take_sale(scale_, &raw, &result.reason);
  result.reading = toReading(raw);
  return result;
}

}  // namespace pondrix::client
