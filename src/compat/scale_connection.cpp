#include "compat/scale_connection.h"

#include <exception>
#include <thread>

#include "log/daily_log.h"
#include "log/messages.h"
#include "serial/test_hooks.h"

namespace pondrix {
namespace {

// At process exit a killed thread may still own the log lock.
constexpr std::chrono::milliseconds kExitLogPatience{500};

const char* messageOf(const std::exception& failure) {
  const char* message = failure.what();
  return message != nullptr && *message != '\0' ? message : msg::kUnknownException;
}

}  // namespace

ScaleConnection::ScaleConnection(DailyLog& log, LineHandler handleLine, DeviceOpener opener)
    : log_(log), handleLine_(std::move(handleLine)), port_(std::move(opener)) {}

ScaleConnection::~ScaleConnection() {
  try {
    close();
  } catch (...) {
    // Teardown lets nothing out.
  }
}

int ScaleConnection::openPort(int portNumber, int baudRate) {
  return openDevice(portDeviceName(portNumber), baudRate);
}

int ScaleConnection::openDevice(const std::string& device, int baudRate) {
  try {
    if (!port_.openDevice(device) || !port_.configurePort(baudRate)) {
      log_.log(msg::kOpenFailed);
      return kOpenFailed;
    }
    // Hosts have always seen logging forced on and a 5-day retention once a
    // port is configured, whatever happens next; the sweep at unload uses it.
    log_.setEnabled(true);
    log_.setRetentionDays(kOpenRetentionDays);
    if (!startReader()) return kReaderNotStarted;
    // Hosts read right after OpenPort returns; this gives the scale time for
    // a first line.
    std::this_thread::sleep_for(kSettleAfterOpen);
    log_.log(msg::kOpenSucceeded);
    return kOpened;
  } catch (const std::exception& failure) {
    log_.log(messageOf(failure));
    return kOpenFailed;
  }
}

// A reader that runs keeps running (on whatever device the port now holds);
// a second one is never started.
bool ScaleConnection::startReader() {
  log_.log(msg::kThreadStart);
  try {
    if (reader_) return false;
    hook::reach(hook::Point::kStartingReader);
    stop_ = false;
    reader_ = startReaderThread([this] { LineReader(port_, handleLine_, log_, stop_).run(); });
    return reader_ && reader_->raisePriority();
  } catch (const std::exception& failure) {
    log_.log(messageOf(failure));
    return false;
  } catch (...) {
    log_.log(msg::kUnknownException);
    return false;
  }
}

void ScaleConnection::close(Teardown how) {
  const bool stopped = reader_ != nullptr;
  if (stopped) {
    stop_ = true;
    port_.interruptWait();
    reader_->join(how);
    reader_.reset();
  }
  // At process exit a killed reader may own the port lock: it is abandoned,
  // so that neither this nor the destructors behind it take it.
  if (how == Teardown::ProcessExit) {
    port_.abandon();
  } else {
    port_.closePort();
  }
  if (!stopped) return;
  if (how == Teardown::ProcessExit) {
    log_.logUnlessStuck(msg::kThreadClosed, kExitLogPatience);
  } else {
    log_.log(msg::kThreadClosed);
  }
}

}  // namespace pondrix
