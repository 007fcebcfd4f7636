// Windows has no pseudo-terminals: the sim listens on a loopback TCP port
// (--tcp 127.0.0.1:0) and its first line is the tcp:// address the library
// opens. Its stdout arrives on a pipe; a job object ends it with this
// process, however this one ends.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "cli/command_line_win32.h"
#include "cli/sim_process.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

constexpr const char* kSimName = "pondrix-sim.exe";
constexpr std::chrono::milliseconds kStopPatience{3000};
constexpr DWORD kPollMs = 20;

bool isFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ownFolder() {
  const std::string self = ownProgramPath();
  return self.substr(0, self.find_last_of("\\/"));
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace

struct SimProcess::Child {
  Handle process;
  Handle job;
  Handle output;  // our end of the sim's stdout
  DWORD id = 0;
};

namespace {

std::unique_ptr<SimProcess::Child> startSim(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--tcp", "127.0.0.1:0"});
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
    throw UserError("Could not make a pipe for " + program + ".");
  auto child = std::make_unique<SimProcess::Child>();
  child->output = Handle(readEnd);
  const Handle childOutput(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const Handle nothing(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = writeEnd;
  // The sim's complaints reach the user directly, on this process's stderr.
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::string line = commandLine(program, arguments);
  // A process group of its own, so a Ctrl-Break can be sent to it alone.
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
    throw UserError("Could not start " + program + " (Windows error " + std::to_string(GetLastError()) +
                    "); check that it is the pondrix-sim.exe of this installation.");
  }
  child->process = Handle(info.hProcess);
  child->id = info.dwProcessId;
  const Handle thread(info.hThread);
  child->job = Handle(CreateJobObjectA(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // Without a job (a parent job that forbids nesting) the sim still ends
  // by itself after its --duration.
  if (child->job.get()) {
    SetInformationJobObject(child->job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(child->job.get(), child->process.get());
  }
  ResumeThread(thread.get());
  return child;
}

// The first line the sim writes, without CR LF; "" when it ends or stays
// silent until the deadline.
std::string firstLine(const SimProcess::Child& child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    if (!PeekNamedPipe(child.output.get(), nullptr, 0, nullptr, &available, nullptr)) return {};
    if (available == 0) {
      if (WaitForSingleObject(child.process.get(), kPollMs) == WAIT_OBJECT_0) return {};
      continue;
    }
    // One byte at a time: nothing after the line is taken from the pipe.
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(child.output.get(), &c, 1, &got, nullptr) || got == 0) return {};
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

}  // namespace

std::string findSim() {
  const std::string beside = ownFolder() + "\\" + kSimName;
  if (isFile(beside)) return beside;
  char found[MAX_PATH + 1] = {};
  const DWORD length = SearchPathA(nullptr, kSimName, nullptr, MAX_PATH, found, nullptr);
  if (length > 0 && length < MAX_PATH) return std::string(found, length);
  throw UserError(std::string(kSimName) +
                  " was not found beside pondrix.exe or on PATH; install the tools again.");
}

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit)
    : child_(startSim(program, arguments)) {
  device_ = firstLine(*child_, limit);
  if (device_.empty()) {
    TerminateProcess(child_->process.get(), 1);
    throw UserError(program + " did not name its address; run it alone with --tcp 127.0.0.1:0 to see why.");
  }
}

SimProcess::~SimProcess() { stop(); }

// Ctrl-Break ends the sim through its loop, as SIGTERM does on Linux; a
// sim that cannot get it (no console shared) is terminated: over TCP it
// leaves nothing behind.
bool SimProcess::stop() {
  if (!child_ || !child_->process.get()) return false;
  HANDLE process = child_->process.get();
  if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child_->id);
    if (WaitForSingleObject(process, static_cast<DWORD>(kStopPatience.count())) != WAIT_OBJECT_0) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, INFINITE);
    }
  }
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  child_->process.reset();
  return code == 0;
}

}  // namespace pondrix::cli
