// One open connection to the scale through the library's exported
// functions: opened in the constructor, closed (CloseScale) when it goes.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "invocation.h"
#include "reading.h"

namespace pondrix::cli {

class ScaleSession {
 public:
  // Throws UserError with the reason when the device cannot be used.
  explicit ScaleSession(const Target& target);
  ~ScaleSession();
  ScaleSession(const ScaleSession&) = delete;
  ScaleSession& operator=(const ScaleSession&) = delete;

  const std::string& name() const { return name_; }

  // What the library holds now. The weight is asked for first: it sets the
  // decimals the tare is then formatted with.
  Reading read() const;

  // The first reading with a net, or none when the limit passed (or the
  // user pressed Ctrl-C) without one.
  std::optional<Reading> awaitReading(std::chrono::milliseconds limit) const;

 private:
  std::string name_;
};

// Sleeps about `length`, in steps short enough to notice Ctrl-C; false when
// the user interrupted.
bool pause(std::chrono::milliseconds length);

}  // namespace pondrix::cli
