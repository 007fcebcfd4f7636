#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "common/child_process.h"

namespace pondrix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kReapStep{10};
constexpr int kExecFailed = 127;
constexpr int kNoFolder = 126;
constexpr int kBodyThrew = 125;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

int remainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One read from fd into `into`; a pipe at its end (or failing) is closed.
void readInto(UniqueFd& fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = read(fd.get(), buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    fd.reset();
  }
}

// The child's last word: whatever body does, the copy ends here. An
// exception let out would unwind into the caller's code, which would then go
// on running in the child as well (a test program would run the rest of its
// suite twice).
[[noreturn]] void endChildWith(const std::function<int()>& body) noexcept {
  int code = kBodyThrew;
  try {
    code = body();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "child process: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "child process: an exception of unknown type\n");
  }
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace

ChildProcess::ChildProcess(const std::function<int()>& body, const Options& options) { start(body, options); }

ChildProcess ChildProcess::program(const std::string& program, const std::vector<std::string>& arguments,
                                   const Options& options) {
  // Built before the fork: the child only calls execv and _exit.
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ChildProcess child;
  child.start(
      [&] {
        execv(argv[0], argv.data());
        return kExecFailed;
      },
      options);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      ended_(other.ended_),
      status_(other.status_),
      outPipe_(std::move(other.outPipe_)),
      errPipe_(std::move(other.errPipe_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

ChildProcess::~ChildProcess() { kill(); }

void ChildProcess::start(const std::function<int()>& body, const Options& options) {
  Pipe out = makePipe();
  Pipe err;
  if (options.captureStderr) err = makePipe();
  // Buffered output would otherwise be written twice, once by each process.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    // Nothing a child does waits for an answer from whoever runs this one.
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    dup2(out.write.get(), STDOUT_FILENO);
    if (err.write.valid()) dup2(err.write.get(), STDERR_FILENO);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(kNoFolder);
    endChildWith(body);
  }
  outPipe_ = std::move(out.read);
  errPipe_ = std::move(err.read);
}

bool ChildProcess::collect(std::chrono::milliseconds wait) {
  pollfd entries[2] = {{outPipe_.get(), POLLIN, 0}, {errPipe_.get(), POLLIN, 0}};
  if (!outPipe_.valid() && !errPipe_.valid()) return false;
  if (poll(entries, 2, static_cast<int>(wait.count())) <= 0) return true;
  if (entries[0].revents != 0) readInto(outPipe_, out_);
  if (entries[1].revents != 0) readInto(errPipe_, err_);
  return outPipe_.valid() || errPipe_.valid();
}

bool ChildProcess::reap(bool block) {
  if (ended_ || pid_ <= 0) return ended_;
  const pid_t reaped = waitpid(pid_, &status_, block ? 0 : WNOHANG);
  ended_ = reaped == pid_;
  return ended_;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    const std::size_t newline = out_.find('\n');
    if (newline != std::string::npos) {
      std::string line = out_.substr(0, newline);
      out_.erase(0, newline + 1);
      return line;
    }
    if (!outPipe_.valid() || Clock::now() >= end) return std::nullopt;
    pollfd entry{outPipe_.get(), POLLIN, 0};
    if (poll(&entry, 1, remainingMs(end)) > 0) readInto(outPipe_, out_);
  }
}

void ChildProcess::signal(int number) {
  if (!ended_ && pid_ > 0) ::kill(pid_, number);
}

bool ChildProcess::waitEnd(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!reap(false)) {
    if (Clock::now() >= end) return false;
    // Drained while it runs: a child must never block on a full pipe.
    if (!collect(kReapStep)) std::this_thread::sleep_for(kReapStep);
  }
  // What it wrote before it ended; a descendant holding the pipes open
  // delays EOF, so this too stops at the deadline.
  while (Clock::now() < end && collect(kReapStep)) {
  }
  return true;
}

void ChildProcess::collectUntil(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end && collect(kReapStep)) {
  }
}

std::optional<int> ChildProcess::exitCode() const {
  if (!ended_ || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

int ChildProcess::endSignal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds deadline) {
  waitEnd(deadline);
  return exitCode();
}

bool ChildProcess::stop(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return false;
  signal(SIGTERM);
  if (!waitEnd(patience)) kill();
  return exitCode() == 0;
}

void ChildProcess::kill() {
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  reap(true);
}

std::string ChildProcess::takeStdout() { return std::exchange(out_, {}); }

}  // namespace pondrix
