#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "serial/line_reader.h"
#include "serial/reader_thread.h"
#include "serial/serial_port.h"

namespace pondrix {

class DailyLog;

// The single connection: the port and the reader thread that drains it.
class ScaleConnection {
 public:
  // Lets the scale start streaming before the host's first reading.
  static constexpr std::chrono::milliseconds kSettleAfterOpen{200};
  static constexpr int kOpenRetentionDays = 5;

  enum Result : int { kOpened = 1, kOpenFailed = -1, kReaderNotStarted = 2 };

  ScaleConnection(DailyLog& log, LineHandler handleLine, DeviceOpener opener = openSerialDevice);
  ~ScaleConnection();
  ScaleConnection(const ScaleConnection&) = delete;
  ScaleConnection& operator=(const ScaleConnection&) = delete;

  int openPort(int portNumber, int baudRate);
  int openDevice(const std::string& device, int baudRate);
  // Stops and awaits the reader, closes the port. Logs when a reader stopped.
  void close(Teardown how = Teardown::Normal);

  SerialPort& port() { return port_; }
  bool hasReader() const { return reader_ != nullptr; }

 private:
  bool startReader();

  DailyLog& log_;
  LineHandler handleLine_;
  SerialPort port_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<ReaderThread> reader_;
};

}  // namespace pondrix
