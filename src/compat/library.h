#pragma once

#include <atomic>
#include <string>

#include "compat/readings.h"
#include "compat/scale_commands.h"
#include "compat/scale_connection.h"
#include "compat/text_pool.h"
#include "decode/line_decoder.h"
#include "decode/measurement_store.h"
#include "log/daily_log.h"

namespace pondrix {

// Everything the compatibility functions work on. The process holds one,
// created at load and destroyed at unload; tests construct their own.
// Members are destroyed in reverse order, so the connection goes before the log.
class Library {
 public:
  explicit Library(std::string logDirectory = {}, DeviceOpener opener = openSerialDevice);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  ScaleConnection& connection() { return connection_; }
  Readings& readings() { return readings_; }
  ScaleCommands& commands() { return commands_; }

 private:
  DailyLog log_;
  MeasurementStore store_;
  TextPool texts_;
  LineDecoder decoder_;
  ScaleConnection connection_;
  Readings readings_;
  ScaleCommands commands_;
};

}  // namespace pondrix
