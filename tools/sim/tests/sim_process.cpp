/*
 * Forks and execs the simulator with stdout and stderr on separate pipes, then lets a test read
 * lines, send signals and await the exit. Both pipes are read through readMore into a buffer per
 * stream, so bytes beyond the line readLine returns stay for later calls. waitExit sets exited_
 * once it has reaped the child, which keeps the destructor from signalling that pid again.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace pondrix::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // Clamped because poll takes a negative timeout as wait forever; at 0 it still reports data
  // already there.
  return left > 0 ? static_cast<int>(left) : 0;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Appends what one read gives once fd is readable; false at the deadline or EOF.
bool readMore(int fd, std::string& into, Clock::time_point end) {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, remainingMs(end)) <= 0) return false;
  char buffer[512];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
  Pipe out = makePipe();
  Pipe err = makePipe();
  std::vector<std::string> argv = {PONDRIX_SIM_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // Taken only once argv is complete, since growing it could move the strings these pointers refer
  // to.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out.write.get(), STDOUT_FILENO);
    dup2(err.write.get(), STDERR_FILENO);
    execv(pointers[0], pointers.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio flushing inherited from
    // the test process.
    _exit(127);
  }
  // Only the read ends are kept: a write end still open here would hold off EOF after the child
  // exits.
  out_ = std::move(out.read);
  err_ = std::move(err.read);
}

SimProcess::~SimProcess() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<std::string> SimProcess::readLine(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // Looks in the buffer first: if one read brought "a\nb\n", the second call returns "b" without
    // polling.
    const std::size_t newline = outBuffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = outBuffer_.substr(0, newline);
      outBuffer_.erase(0, newline + 1);
      return line;
    }
    if (!readMore(out_.get(), outBuffer_, end)) return std::nullopt;
  }
}

void SimProcess::signal(int number) { kill(pid_, number); }

std::optional<int> SimProcess::waitExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      if (!WIFEXITED(status)) return std::nullopt;
      return WEXITSTATUS(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void SimProcess::drain(int fd, std::string& into, std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  while (readMore(fd, into, end)) {
  }
}

std::string SimProcess::restOfStdout() {
  drain(out_.get(), outBuffer_, std::chrono::seconds(5));
  // Empties the buffer, whereas stderrText keeps its own and returns the whole text each time.
  return std::exchange(outBuffer_, {});
}

std::string SimProcess::stderrText() {
  drain(err_.get(), errBuffer_, std::chrono::seconds(5));
  return errBuffer_;
}

}  // namespace pondrix::sim::test
