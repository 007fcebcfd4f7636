// One scale session of the library (pondrix_session.h), held the C++ way:
// opened in the constructor, closed when the handle goes. The tool and the
// service add their own waiting and error sentences around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "client/reading.h"
#include "client/sale_status.h"
#include "client/scale_commands.h"
#include "pondrix_session.h"

namespace pondrix::client {

// The library refused to open the device; info says why.
class OpenError : public std::runtime_error {
 public:
  explicit OpenError(const pondrix_error_info& info) : std::runtime_error(info.message), info_(info) {}
  const pondrix_error_info& info() const { return info_; }

 private:
  pondrix_error_info info_;
};

// What one command came to (pondrix_command): a pondrix_error (0 only when
// confirmed), a pondrix_outcome, and the reading that confirmed it or the
// last one.
struct CommandResult {
  int error = 0;
  int outcome = PONDRIX_OUTCOME_REFUSED;
  Reading reading;
  // PONDRIX_ERR_SCALE_REFUSED: the session's last error, a sentence that
  // quotes the scale's own answer; "" otherwise.
  std::string refusal;
};

// Whether this answer may still change: a command not yet confirmed while
// its scale is live or silent. Any other answer is final.
bool stillOpen(const CommandResult& result);

class ScaleHandle {
 public:
  // Throws OpenError when the library cannot open the device.
  ScaleHandle(const std::string& device, const pondrix_options& options);
  ~ScaleHandle();
  ScaleHandle(const ScaleHandle&) = delete;
  ScaleHandle& operator=(const ScaleHandle&) = delete;

  pondrix_scale* get() const { return scale_; }

  // The reading now; a session the library no longer knows reads as closed.
  Reading read() const;
  // pondrix_wait for condition (a pondrix_wait_for) up to timeout; the
  // reading at its end goes to reading. Returns a pondrix_error.
  int wait(int condition, std::chrono::milliseconds timeout, Reading& reading) const;
  // The command through its own session function; value is used by the
  // commands that take one. Returns a pondrix_error.
  int send(Command command, double value) const;
  // The command (pondrix_send_command), then its own outcome, which no other
  // client's command can confirm (pondrix_command_outcome).
  int sendCommand(Command command, double value, std::uint64_t& ticket) const;
  CommandResult outcome(std::uint64_t ticket, std::chrono::milliseconds within) const;
  // pondrix_identify up to timeout; the code goes to code. Returns a
  // pondrix_error.
  int identify(std::chrono::milliseconds timeout, std::string& code) const;
  // pondrix_last_error's message: the last failure's sentence, "" when none.
  std::string lastErrorMessage() const;
  // pondrix_set_sale_rules. Returns a pondrix_error.
  int setSaleRules(const pondrix_sale_rules& rules) const;
  // pondrix_wait_sale_ready up to timeout (0: at once), and pondrix_take_sale.
  SaleResult saleReady(std::chrono::milliseconds timeout) const;
  SaleResult takeSale() const;

 private:
  pondrix_scale* scale_ = nullptr;
};

}  // namespace pondrix::client
