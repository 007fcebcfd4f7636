#pragma once

#include <string_view>

namespace pondrix {

class LatestReplies;
class Readings;
class SerialPort;
class TextPool;

// The commands to the scale; none waits for a reply.
class ScaleCommands {
 public:
  // Values go with the readings' point number.
  ScaleCommands(SerialPort& port, const LatestReplies& replies, TextPool& texts, const Readings& readings);

  // True when the port took the bytes.
  bool send(std::string_view bytes);
  bool presetTare(double value);
  bool calibrate(double value);
  // The code of the last reply (not this query's), or nullptr.
  const char* identify();
  // Asks for the settings and sends back those last received.
  bool resendSettings();

 private:
  SerialPort& port_;
  const LatestReplies& replies_;
  TextPool& texts_;
  const Readings& readings_;
};

}  // namespace pondrix
