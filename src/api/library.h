#pragma once

#include <atomic>
#include <string>

#include "api/readings.h"
#include "api/scale_commands.h"
#include "api/scale_connection.h"
#include "api/text_pool.h"
#include "decode/line_decoder.h"
#include "decode/measurement_store.h"
#include "log/daily_log.h"

namespace pondrix {

// Everything the exported functions work on. The process holds one, created
// at load and destroyed at unload; tests construct their own. Members are
// destroyed in reverse order, so the connection goes before the log.
struct Library {
  static constexpr int kInitialPointNumber = 3;

  explicit Library(std::string logDirectory = {}, DeviceOpener opener = openSerialDevice);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  DailyLog log;
  MeasurementStore store;
  TextPool texts;
  std::atomic<int> pointNumber{kInitialPointNumber};
  LineDecoder decoder;
  ScaleConnection connection;
  Readings readings;
  ScaleCommands commands;
};

}  // namespace pondrix
