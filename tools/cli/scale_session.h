// One scale session through the library's exported session functions:
// opened in the constructor, closed (pondrix_close) when it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/invocation.h"
#include "client/reading.h"
#include "client/scale_handle.h"
#include "pondrix_session.h"

namespace pondrix::cli {

using client::Reading;
using client::ScaleState;

struct WaitResult {
  int code = PONDRIX_OK;     // PONDRIX_OK when met; a pondrix_error otherwise
  bool interrupted = false;  // Ctrl-C ended the wait
  Reading reading;           // the last reading either way
  std::string refusal;       // PONDRIX_ERR_SCALE_REFUSED: the scale's reason
};

class ScaleSession {
 public:
  // Throws UserError with the reason when the device cannot be opened.
  explicit ScaleSession(const Target& target);
  ScaleSession(const ScaleSession&) = delete;
  ScaleSession& operator=(const ScaleSession&) = delete;

  // What the user knows the device as.
  const std::string& name() const { return name_; }
  // The protocol it was opened with: "pondrix" unless --protocol said.
  const std::string& protocol() const { return protocol_; }
  pondrix_scale* handle() const { return scale_->get(); }
  const client::ScaleHandle& scale() const { return *scale_; }

  Reading read() const;

  // pondrix_wait in short slices, so Ctrl-C ends it promptly.
  WaitResult wait(pondrix_wait_for condition, std::chrono::milliseconds limit) const;

  // The outcome of the command under ticket, in short slices as wait; ends
  // as soon as the outcome is final.
  WaitResult outcome(std::uint64_t ticket, std::chrono::milliseconds limit) const;
  // Throws UserError when the library refused to send it.
  void requireSent(int result, const std::string& what) const;

 private:
  std::string name_;
  std::string protocol_;
  std::unique_ptr<client::ScaleHandle> scale_;
};

// Sleeps about `length`, in steps short enough to notice Ctrl-C; false when
// the user interrupted.
bool pause(std::chrono::milliseconds length);

}  // namespace pondrix::cli
