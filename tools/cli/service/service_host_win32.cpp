// The service's side of the service control manager: StartServiceCtrlDispatcher
// hands this process's main thread to the manager, which calls serviceMain on
// a thread of its own; the handler takes stop and shutdown.
//
// What Wine cannot show, and why the code is as it is:
// - Stop timing. The real manager waits for STOPPED as long as the last wait
//   hint promises, then marks the service hung; at system shutdown it gives
//   all services together about 5 s (WaitToKillServiceTimeout) before it
//   kills them. serve stops within one poll of its loop (100 ms) plus closing
//   the sessions and the broker link, well inside kStopWaitHint; the hint
//   only has to cover the slow case.
// - Recovery. The manager restarts the service on a crash, and (because
//   install sets the failure-actions flag) on a STOPPED with an error code,
//   which is what a failure to start reports here. Wine refuses the settings
//   (install says so) and never restarts a service.
// - The account. LOCAL SERVICE may open COM ports and listen, but reads only
//   what Users may read and writes only the log folder install prepares
//   (service_rights_win32.h).
//   Wine runs every service as the user who started it.
// - The Event Log. Wine's ReportEvent is a stub: the source's registration
//   and the message table are seen only on Windows, in Event Viewer.
// - Lifetime. Wine shuts its services down once no other Windows program
//   runs; Windows keeps them from boot to shutdown.
#include "cli/service/service_host_win32.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include "cli/interrupt.h"
#include "cli/serve.h"
#include "cli/service/event_log_win32.h"
#include "cli/service/service_paths_win32.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

constexpr DWORD kStartWaitHintMs = 30000;
constexpr DWORD kStopWaitHintMs = 10000;
constexpr std::chrono::seconds kStartProgressEvery{2};
constexpr int kStdout = 1;
constexpr int kStderr = 2;

// serviceMain and the handler are plain functions the manager calls: they
// reach the run's state through here.
// The handler's thread and serviceMain's both report, under statusMutex.
struct ServiceRun {
  Invocation invocation;
  std::mutex statusMutex;
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  SERVICE_STATUS status{};
  int exitCode = 0;
};
ServiceRun* currentRun = nullptr;

void report(DWORD state, DWORD waitHintMs = 0) {
  std::lock_guard<std::mutex> lock(currentRun->statusMutex);
  SERVICE_STATUS& status = currentRun->status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWaitHint = waitHintMs;
  status.dwCheckPoint = waitHintMs == 0 ? 0 : status.dwCheckPoint + 1;
  if (state == SERVICE_STOPPED && currentRun->exitCode != 0) {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(currentRun->exitCode);
  }
  SetServiceStatus(currentRun->statusHandle, &status);
}

// While serve opens its scales (a tcp:// scale may take its whole connect
// timeout, one after another) the manager hears progress, so a slow start
// is not taken for a hung one. finish() returns once no more progress can
// be reported, so nothing reports "start pending" after "running".
class StartProgress {
 public:
  StartProgress() : thread_([this] { run(); }) {}
  ~StartProgress() { finish(); }
  StartProgress(const StartProgress&) = delete;
  StartProgress& operator=(const StartProgress&) = delete;

  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kStartProgressEvery, [this] { return done_; }))
      report(SERVICE_START_PENDING, kStartWaitHintMs);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

DWORD WINAPI handleControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING, kStopWaitHintMs);
      requestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void logLine(const std::string& text) {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s pondrix service: %s\n", stamp, text.c_str());
  std::fflush(stderr);
}

// A service has no console: serve's output goes to the log, appended. The
// C runtime (msvcrt) starts a service's stdout and stderr with no handle
// and marks their streams closed (descriptor -2) for good, so freopen
// refuses them; the log's descriptor is put under 1 and 2 and the two
// streams are pointed back at those.
// The folders are install's: made here, by LOCAL SERVICE (which ProgramData
// lets make folders), the data folder would be open to every user. Without
// them the Event Log still has the start and its outcome.
void openLog() {
  const int log =
      _open(serviceLogPath().c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
  if (log < 0) return;
  _dup2(log, kStdout);
  _dup2(log, kStderr);
  _close(log);
  stdout->_file = kStdout;
  stderr->_file = kStderr;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// serve.json in the service's folder is read when present and no --config
// was given: an administrator may add it after the install.
Invocation withServiceConfig(Invocation invocation) {
  if (invocation.serve.configFile.empty() && fileExists(serviceConfigPath())) {
    invocation.serve.configFile = serviceConfigPath();
  }
  return invocation;
}

void runServeAndReport() {
  const Invocation invocation = withServiceConfig(currentRun->invocation);
  const std::string config =
      invocation.serve.configFile.empty() ? "no config file" : invocation.serve.configFile;
  logLine("starting pondrix " PONDRIX_TOOL_VERSION " (" + config + ")");
  // "Running" once serve listens: a scale that cannot be opened or an
  // address in use then fails the start itself, which the manager shows
  // and its recovery acts on, rather than a start that stops a moment later.
  StartProgress progress;
  const auto listening = [&progress, &config] {
    progress.finish();
    report(SERVICE_RUNNING);
    reportEvent(EventKind::Information,
                "The Pondrix service started (" + config + "); its log is " + serviceLogPath() + ".");
  };
  try {
    currentRun->exitCode = runServe(invocation, listening);
    logLine("stopped");
    reportEvent(EventKind::Information, "The Pondrix service stopped.");
  } catch (const UserError& error) {
    currentRun->exitCode = error.exitCode();
    logLine(std::string("failed: ") + error.what());
    reportEvent(EventKind::Error, std::string("The Pondrix service failed: ") + error.what());
  } catch (const std::exception& error) {
    currentRun->exitCode = kExitFailure;
    logLine(std::string("failed unexpectedly: ") + error.what());
    reportEvent(EventKind::Error, std::string("The Pondrix service failed unexpectedly: ") + error.what());
  }
}

void WINAPI serviceMain(DWORD, char**) {
  currentRun->statusHandle = RegisterServiceCtrlHandlerExA(kServiceName, handleControl, nullptr);
  if (!currentRun->statusHandle) return;
  report(SERVICE_START_PENDING, kStartWaitHintMs);
  openLog();
  runServeAndReport();
  report(SERVICE_STOPPED);
}

}  // namespace

int runAsService(const Invocation& invocation) {
  ServiceRun run;
  run.invocation = invocation;
  currentRun = &run;
  char name[] = "Pondrix";
  const SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
  const bool dispatched = StartServiceCtrlDispatcherA(table);
  const DWORD error = GetLastError();
  currentRun = nullptr;
  if (!dispatched && error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    throw UserError(
        "pondrix service run is started by the service control manager; in a console use pondrix serve, or "
        "pondrix service start.",
        kExitUsage);
  }
  if (!dispatched)
    throw UserError("The service control manager refused the service (Windows error " +
                    std::to_string(error) + ").");
  return run.exitCode;
}

}  // namespace pondrix::cli
