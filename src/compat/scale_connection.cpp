#include "compat/scale_connection.h"

#include <exception>
#include <thread>

#include "device/test_hooks.h"
#include "log/daily_log.h"
#include "log/messages.h"
#include "pondrix_session.h"
#include "session/session.h"

namespace pondrix {
namespace {

// At process exit a killed thread may still own the log lock.
constexpr std::chrono::milliseconds kExitLogPatience{500};

const char* messageOf(const std::exception& failure) {
  const char* message = failure.what();
  return message != nullptr && *message != '\0' ? message : msg::kUnknownException;
}

}  // namespace

ScaleConnection::ScaleConnection(DailyLog& log, SessionOptions reading, DeviceOpener opener)
    : log_(log), reading_(std::move(reading)), port_(std::move(opener)) {
  reading_.heldPort = &port_;
  reading_.reconnect = false;
  reading_.openAbsent = false;
  reading_.dropFrameEndLast = true;
  reading_.monitored = false;
  reading_.logDirectory.clear();  // the compatibility log is this connection's
  reading_.onReaderFailure = [this](const char* what) { logReaderFailure(what); };
}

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
    if (!startReader(device)) return kReaderNotStarted;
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
bool ScaleConnection::startReader(const std::string& device) {
  log_.log(msg::kThreadStart);
  try {
    if (session_) return false;
    hook::reach(hook::Point::kStartingReader);
    auto session = std::make_unique<Session>(device, reading_, ExplainingOpener{});
    if (session->start() != PONDRIX_OK) return false;
    session_ = std::move(session);
    return session_->readerRaised();
  } catch (const std::exception& failure) {
    log_.log(messageOf(failure));
    return false;
  } catch (...) {
    log_.log(msg::kUnknownException);
    return false;
  }
}

// The reader ends whatever it is doing: a failure logged, the thread gone;
// the device stays the port's until close.
void ScaleConnection::logReaderFailure(const char* what) noexcept {
  try {
    const bool hasMessage = what != nullptr && *what != '\0';
    log_.log(std::string(msg::kReaderFailed) + (hasMessage ? what : msg::kUnknownException));
  } catch (...) {
    // The thread ends either way; nothing may escape it.
  }
}

void ScaleConnection::close(Teardown how) {
  const bool stopped = session_ != nullptr;
  if (stopped) {
    session_->close(how);
    session_.reset();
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
