#include "compat/scale_commands.h"

#include "compat/latest_replies.h"
#include "compat/readings.h"
#include "compat/text_pool.h"
#include "device/serial_port.h"
#include "protocol/command_builder.h"

namespace pondrix {

ScaleCommands::ScaleCommands(SerialPort& port, const LatestReplies& replies, TextPool& texts,
                             const Readings& readings)
    : port_(port), replies_(replies), texts_(texts), readings_(readings) {}

bool ScaleCommands::send(std::string_view bytes) {
  return port_.writeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool ScaleCommands::presetTare(double value) {
  // The point number goes along with the value: 3 at first, then the decimals of the last net that
  // stringWeight formatted.
  return send(valueCommand(command::kPresetTareHead, value, readings_.pointNumber()));
}

bool ScaleCommands::calibrate(double value) {
  return send(valueCommand(command::kCalibrationHead, value, readings_.pointNumber()));
}

const char* ScaleCommands::identify() {
  if (!send(command::kIdentify)) return nullptr;
  const std::optional<std::string> code = replies_.identification();
  return code ? texts_.intern(*code) : nullptr;
}

// The reply to this request arrives later; what goes back is the record as
// it was last received.
bool ScaleCommands::resendSettings() {
  send(command::kRequestSettings);
  return send(settingsCommand(replies_.settings()));
}

}  // namespace pondrix
