// `pondrix service`: the service control manager's side of pondrix serve as
// the service Pondrix. install validates the serve options with serve's own
// checks before anything is registered, so a mistake is a sentence at the
// prompt rather than a service that fails at boot.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "cli/command_line_win32.h"
#include "cli/service/event_log_win32.h"
#include "cli/service/service_host_win32.h"
#include "cli/service/service_paths_win32.h"
#include "cli/service/service_rights_win32.h"
#include "cli/service/windows_service.h"
#include "cli/user_error.h"
#include "service/config/serve_config.h"
#include "service/mqtt/mqtt_config.h"
#include "service/mqtt/mqtt_service.h"

namespace pondrix::cli {
namespace {

constexpr const char* kDisplayName = "Pondrix scale service";
constexpr const char* kDescription =
    "pondrix serve: the scales over HTTP (JSON, live events, a page) and MQTT. Config: "
    "%ProgramData%\\Pondrix\\serve.json; log: %ProgramData%\\Pondrix\\logs\\serve.log.";
constexpr const char* kAccount = "NT AUTHORITY\\LocalService";
// The longest one waitWhile call lasts; stop also prints it in its message.
constexpr std::chrono::seconds kStateWait{30};
constexpr std::chrono::milliseconds kStatePoll{200};
// What status exits with for every state but running, the pending ones included, so a script can
// tell without reading the text.
constexpr int kExitNotRunning = 3;
// Restart after 5 s, 30 s, then 60 s; the count starts again after a day.
constexpr DWORD kRestartDelaysMs[] = {5000, 30000, 60000};
constexpr DWORD kFailureResetSeconds = 24 * 60 * 60;

// Owns one service manager or service handle and closes it once; null stands for none. It can be
// moved, so the open functions below can return it, and the move leaves null behind so that the
// source's destructor closes nothing.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(ServiceHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ServiceHandle& operator=(ServiceHandle&&) = delete;
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

std::string windowsError(DWORD code) { return "Windows error " + std::to_string(code); }

// Never returns an empty handle: a refusal is thrown, with missing administrator rights told apart
// from other errors. Callers ask for the least access they need, since creating a service takes
// more rights than connecting.
ServiceHandle openManager(DWORD access) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, access));
  if (manager) return manager;
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    throw UserError(
        "The service control manager needs an administrator: run the command prompt as administrator.");
  }
  throw UserError("Could not reach the service control manager (" + windowsError(error) + ").");
}

// Empty when the service is not installed.
ServiceHandle openService(SC_HANDLE manager, DWORD access) {
  ServiceHandle service(OpenServiceA(manager, kServiceName, access));
  if (service) return service;
  const DWORD error = GetLastError();
  // The one error that is an answer rather than a failure; installedService below turns it into a
  // sentence for the user.
  if (error == ERROR_SERVICE_DOES_NOT_EXIST) return ServiceHandle();
  if (error == ERROR_ACCESS_DENIED) {
    throw UserError("Changing the service needs an administrator: run the command prompt as administrator.");
  }
  throw UserError("Could not open the service " + std::string(kServiceName) + " (" + windowsError(error) +
                  ").");
}

// For actions that need the service to be there: the handle it returns is never empty, so callers
// use it unchecked.
ServiceHandle installedService(SC_HANDLE manager, DWORD access) {
  ServiceHandle service = openService(manager, access);
  if (!service) {
    throw UserError("The service Pondrix is not installed; pondrix service install [serve options] adds it.");
  }
  return service;
}

// The handle must have been opened with SERVICE_QUERY_STATUS. The extended query is used because
// it also gives the process id, which start and status print.
SERVICE_STATUS_PROCESS queryStatus(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed)) {
    throw UserError("Could not ask the service's state (" + windowsError(GetLastError()) + ").");
  }
  return status;
}

// Waits while the service is in `passing` (a pending state); returns the state it settles in.
DWORD waitWhile(SC_HANDLE service, DWORD passing) {
  // When the time runs out the result is still `passing`, so callers compare it with the state
  // they want. With a poll every 200 ms, 30 s allows at most about 150 rounds; a state already
  // passed returns without a sleep.
  const auto end = std::chrono::steady_clock::now() + kStateWait;
  DWORD state = queryStatus(service).dwCurrentState;
  while (state == passing && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(kStatePoll);
    state = queryStatus(service).dwCurrentState;
  }
  return state;
}

// The serve options, checked as serve checks them, with serve.json as the
// service will read it.
void checkServeOptions(const Invocation& invocation) {
  // A copy, so a serve.json found here does not get into the installed command line. The service
  // looks for the file again at each start, in withServiceConfig, and both places must choose the
  // same way.
  serve::ServeArguments arguments = invocation.serve;
  if (arguments.configFile.empty() && fileExists(serviceConfigPath()))
    arguments.configFile = serviceConfigPath();
  try {
    // Loaded only for the checks: the values are dropped, and the service loads its configuration
    // itself when it starts.
    const serve::ServeConfig config = serve::loadConfig(arguments);
    mqtt::loadMqttConfig(config.mqttSection, "The config file " + arguments.configFile, invocation.mqtt,
                         mqtt::mqttAvailable());
  } catch (const serve::ConfigError& error) {
    throw UserError(error.what(), kExitUsage);
  }
}

// Works on a service that is already registered, so a refusal is a warning and not an error: the
// service runs without its restarts.
void configureRecovery(SC_HANDLE service) {
  SC_ACTION actions[std::size(kRestartDelaysMs)];
  for (std::size_t i = 0; i < std::size(kRestartDelaysMs); ++i)
    actions[i] = {SC_ACTION_RESTART, kRestartDelaysMs[i]};
  SERVICE_FAILURE_ACTIONSA failure{};
  failure.dwResetPeriod = kFailureResetSeconds;
  failure.cActions = static_cast<DWORD>(std::size(actions));
  failure.lpsaActions = actions;
  // A serve that fails still ends in an orderly STOPPED, carrying its exit code as an error.
  // Without this flag the manager would restart only after a crash.
  SERVICE_FAILURE_ACTIONS_FLAG onErrorExit{TRUE};
  SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
  const bool done = ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure) &&
                    ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrorExit);
  // Read before the next call, which may overwrite the last error. The flag is not tried when the
  // actions were refused, so the error belongs to the call that failed.
  const DWORD error = done ? NO_ERROR : GetLastError();
  // After the network is up: a listen address beyond loopback needs it.
  ChangeServiceConfig2A(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed);
  if (!done) {
    std::fprintf(stderr,
                 "pondrix: the service is installed, but Windows refused its restart on failure (%s); set it "
                 "in services.msc, Recovery.\n",
                 windowsError(error).c_str());
  }
}

// Creates first and changes only when the service turns out to exist, so no separate check can go
// stale in between. Either way the handle has full access, which install needs to set the
// description and the recovery: a restart action requires the right to start the service.
ServiceHandle createOrUpdate(SC_HANDLE manager, const std::string& binaryPath) {
  ServiceHandle service(CreateServiceA(manager, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                       binaryPath.c_str(), nullptr, nullptr, nullptr, kAccount, ""));
  if (service) return service;
  if (GetLastError() != ERROR_SERVICE_EXISTS) {
    throw UserError("Could not install the service (" + windowsError(GetLastError()) + ").");
  }
  // Installing again changes the options of the installed service.
  ServiceHandle existing = installedService(manager, SERVICE_ALL_ACCESS);
  // The null arguments leave the load group, tag and dependencies as they are. A service that is
  // running keeps its old command line until its next start.
  if (!ChangeServiceConfigA(existing.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                            SERVICE_ERROR_NORMAL, binaryPath.c_str(), nullptr, nullptr, nullptr, kAccount, "",
                            kDisplayName)) {
    throw UserError("Could not change the installed service (" + windowsError(GetLastError()) + ").");
  }
  return existing;
}

// The order matters. The options are checked first, then the manager is opened, so a prompt
// without administrator rights fails before any folder is touched. The folders get their rights
// before the service is registered, so it cannot start on a folder another user controls. Once the
// service is registered, the remaining steps do not stop the install when refused.
int install(const Invocation& invocation) {
  checkServeOptions(invocation);
  const std::string program = ownProgramPath();
  std::vector<std::string> words = {"service", "run"};
  // The manager starts the program with these words. Serve words `--port 80`, for example, give
  // `service run --port 80` after the program's path, which leads to runAsService with the same
  // options.
  words.insert(words.end(), invocation.serveWords.begin(), invocation.serveWords.end());
  const std::string binaryPath = commandLine(program, words);
  const ServiceHandle manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  secureServiceFolders();
  const ServiceHandle service = createOrUpdate(manager.get(), binaryPath);
  // A writable copy, because the structure takes a plain char pointer; it has to live until the
  // call below returns.
  std::string description = kDescription;
  SERVICE_DESCRIPTIONA text{description.data()};
  ChangeServiceConfig2A(service.get(), SERVICE_CONFIG_DESCRIPTION, &text);
  configureRecovery(service.get());
  if (!registerEventSource(program))
    std::fprintf(stderr, "pondrix: the Event Log refused the source Pondrix.\n");
  std::printf("Installed the service Pondrix: %s\nIt starts at boot; pondrix service start starts it now.\n",
              binaryPath.c_str());
  return 0;
}

int uninstall() {
  const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
  const ServiceHandle service = installedService(manager.get(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  // Stopped first, because Windows keeps a deleted service until it has stopped and its handles
  // are closed. A refused stop or a wait that runs out does not prevent the removal.
  if (queryStatus(service.get()).dwCurrentState != SERVICE_STOPPED &&
      ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    waitWhile(service.get(), SERVICE_STOP_PENDING);
  }
  // A service already marked for deletion counts as removed, so a repeated uninstall still goes on
  // to clear the event source.
  if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    throw UserError("Could not remove the service (" + windowsError(GetLastError()) + ").");
  }
  unregisterEventSource();
  std::printf("Removed the service Pondrix; its config and logs in %s stay.\n", serviceDataFolder().c_str());
  return 0;
}

int start() {
  const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
  const ServiceHandle service = installedService(manager.get(), SERVICE_START | SERVICE_QUERY_STATUS);
  // A service that already runs is no error: the code goes on to report its process like a fresh
  // start.
  if (!StartServiceA(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    throw UserError("The service did not start (" + windowsError(GetLastError()) + "); its log " +
                    serviceLogPath() + " may say why.");
  }
  // The host reports running only once serve listens, so this wait covers the opening of the
  // scales as well, and a start that fails there shows up here.
  const DWORD state = waitWhile(service.get(), SERVICE_START_PENDING);
  if (state != SERVICE_RUNNING) {
    // The specific exit code is the one the host's report() stores when serve ends with a nonzero
    // code.
    const SERVICE_STATUS_PROCESS status = queryStatus(service.get());
    throw UserError("The service stopped at once (exit code " +
                    std::to_string(status.dwServiceSpecificExitCode) + "); its log " + serviceLogPath() +
                    " says why.");
  }
  std::printf("The service Pondrix runs (process %lu); its log is %s.\n",
              static_cast<unsigned long>(queryStatus(service.get()).dwProcessId), serviceLogPath().c_str());
  return 0;
}

int stop() {
  const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
  const ServiceHandle service = installedService(manager.get(), SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    // Stopping a stopped service succeeds, so the command can be repeated.
    if (GetLastError() == ERROR_SERVICE_NOT_ACTIVE) {
      std::printf("The service Pondrix is not running.\n");
      return 0;
    }
    throw UserError("The service did not take the stop (" + windowsError(GetLastError()) + ").");
  }
  // The control call returns before the service has ended. A wait that runs out gives
  // SERVICE_STOP_PENDING and so the error, though the service may still finish stopping
  // afterwards.
  if (waitWhile(service.get(), SERVICE_STOP_PENDING) != SERVICE_STOPPED) {
    throw UserError("The service has not stopped within " + std::to_string(kStateWait.count()) +
                    " s; pondrix service status shows when it has.");
  }
  std::printf("The service Pondrix has stopped.\n");
  return 0;
}

const char* stateText(DWORD state) {
  switch (state) {
    case SERVICE_RUNNING: return "running";
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    // Takes in paused and also the two states on the way into and out of a pause.
    default: return "paused";
  }
}

int status() {
  const ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
  // Asks only to read the state, which Windows by default grants without administrator rights.
  const ServiceHandle service = installedService(manager.get(), SERVICE_QUERY_STATUS);
  const SERVICE_STATUS_PROCESS status = queryStatus(service.get());
  if (status.dwCurrentState == SERVICE_RUNNING) {
    std::printf("The service Pondrix is running (process %lu).\n",
                static_cast<unsigned long>(status.dwProcessId));
    return 0;
  }
  std::printf("The service Pondrix is %s.\n", stateText(status.dwCurrentState));
  return kExitNotRunning;
}

}  // namespace

bool serviceCommandSupported() { return true; }

// Run is the action in the installed command line, meant for the manager and not for a prompt; it
// returns only when the service has stopped. The others act on the service from outside and return
// the command's exit code.
int runServiceCommand(const Invocation& invocation) {
  switch (invocation.serviceAction) {
    case ServiceAction::Install: return install(invocation);
    case ServiceAction::Uninstall: return uninstall();
    case ServiceAction::Start: return start();
    case ServiceAction::Stop: return stop();
    case ServiceAction::Status: return status();
    case ServiceAction::Run: return runAsService(invocation);
  }
  // Reached only by a value that none of the cases names.
  return kExitUsage;
}

}  // namespace pondrix::cli
