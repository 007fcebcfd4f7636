#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "compat/latest_replies.h"
#include "compat/line_effects.h"
#include "compat/readings.h"
#include "compat/scale_commands.h"
#include "compat/scale_connection.h"
#include "compat/text_pool.h"
#include "log/daily_log.h"
#include "protocol/pondrix_format.h"

namespace pondrix {

// Everything the compatibility functions work on: one connection, whose
// session reads and decodes the lines, and what those lines leave for the
// functions to answer from. The process holds one, created at load and
// destroyed at unload; tests construct their own. Members are destroyed in
// reverse order, so the connection (and its reader) goes before everything
// the reader touches, and the log last.
class Library {
 public:
  explicit Library(std::string logDirectory = {}, DeviceOpener opener = openSerialDevice,
                   std::FILE* countOutput = stdout,
                   std::chrono::milliseconds settingsPause = LineEffects::kSettingsPause);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  ScaleConnection& connection() { return connection_; }
  Readings& readings() { return readings_; }
  ScaleCommands& commands() { return commands_; }

 private:
  SessionOptions readingOptions();

  DailyLog log_;
  LatestReplies replies_;
  TextPool texts_;
  // Kept from one reader to the next: a line that carries only some fields
  // (or a reply without a code) keeps the rest from before a close.
  PondrixFormat decoder_;
  LineEffects effects_;
  ScaleConnection connection_;
  Readings readings_;
  ScaleCommands commands_;
};

}  // namespace pondrix
