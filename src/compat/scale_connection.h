#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "device/serial_port.h"
#include "reader/reader_thread.h"
#include "session/session_options.h"

namespace pondrix {

class DailyLog;
class Session;

// The single connection: the port, which holds a device from a successful
// open until close whatever the reader does, and the session whose reader
// drains it. A second open while the reader runs gives the port its device
// and the reader goes on reading it.
class ScaleConnection {
 public:
  // Lets the scale start streaming before the host's first reading.
  static constexpr std::chrono::milliseconds kSettleAfterOpen{200};
  static constexpr int kOpenRetentionDays = 5;

  enum Result : int { kOpened = 1, kOpenFailed = -1, kReaderNotStarted = 2 };

  // reading: how the reader decodes and what each line does; the port, its
  // framing and that a failed device is never dropped or reopened are this
  // connection's.
  ScaleConnection(DailyLog& log, SessionOptions reading, DeviceOpener opener = openSerialDevice);
  ~ScaleConnection();
  ScaleConnection(const ScaleConnection&) = delete;
  ScaleConnection& operator=(const ScaleConnection&) = delete;

  int openPort(int portNumber, int baudRate);
  int openDevice(const std::string& device, int baudRate);
  // Stops and awaits the reader, closes the port. Logs when a reader stopped.
  void close(Teardown how = Teardown::Normal);

  SerialPort& port() { return port_; }
  bool hasReader() const { return session_ != nullptr; }
  // The reader's session while it runs, for what it has read; nullptr without one.
  Session* session() { return session_.get(); }

 private:
  bool startReader(const std::string& device);
  void logReaderFailure(const char* what) noexcept;

  DailyLog& log_;
  SessionOptions reading_;
  SerialPort port_;
  std::unique_ptr<Session> session_;
};

}  // namespace pondrix
