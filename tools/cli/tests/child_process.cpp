/*
 * Runs programs for the tests and captures what they do. run() forks, points the child's standard
 * streams at /dev/null and two pipes, and lets drain() collect the outputs until both end or the
 * deadline passes; then it reaps the child and reports the exit code. Sim keeps a simulator
 * running in the background instead, and needs its first line before the constructor returns.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace pondrix::cli::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kSimStart{10};
constexpr std::chrono::seconds kSimStop{20};

// Close-on-exec keeps the original ends out of the new program; the copies dup2 makes in exec()
// stay open.
struct Pipe {
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  int ends[2];
};

// Runs in the forked child, so failures leave through _exit: 126 for the setup before the exec,
// 127 when execv itself fails.
[[noreturn]] void exec(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, int out, int err) {
  if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
  const int nothing = open("/dev/null", O_RDONLY);
  if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0) _exit(126);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Reads whatever is ready on the open descriptors; a descriptor at its end
// is closed and set to -1.
void drain(int (&fds)[2], std::string* (&into)[2], int waitMs) {
  // poll skips negative descriptors, so a stream that has ended can stay in the array.
  pollfd entries[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
  if (poll(entries, 2, waitMs) <= 0) return;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0 || entries[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = read(fds[i], buffer, sizeof buffer);
    if (got > 0) {
      into[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fds[i]);
      fds[i] = -1;
    }
  }
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Outcome run(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
            std::chrono::seconds deadline) {
  Pipe out;
  Pipe err;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec(program, arguments, folder, out.ends[1], err.ends[1]);
  // While the parent held a write end, the pipe would never report its end.
  close(out.ends[1]);
  close(err.ends[1]);
  Outcome outcome;
  int fds[2] = {out.ends[0], err.ends[0]};
  std::string* into[2] = {&outcome.out, &outcome.err};
  const Clock::time_point end = Clock::now() + deadline;
  while ((fds[0] >= 0 || fds[1] >= 0) && Clock::now() < end) drain(fds, into, 100);
  outcome.finished = fds[0] < 0 && fds[1] < 0;
  // Killed before waitpid, which would otherwise wait as long as the program runs.
  if (!outcome.finished) kill(pid, SIGKILL);
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exitCode = exitCodeOf(status);
  return outcome;
}

Sim::Sim(const std::vector<std::string>& arguments) : process_(arguments) {
  const std::optional<std::string> device = process_.readLine(kSimStart);
  if (!device || device->empty()) {
    stop();
    throw std::runtime_error("pondrix-sim named no device");
  }
  device_ = *device;
}

Sim::~Sim() { stop(); }

bool Sim::stop() {
  // Later calls return false whatever the first one returned, and send no second signal.
  if (stopped_) return false;
  stopped_ = true;
  process_.signal(SIGTERM);
  return process_.waitExit(kSimStop) == 0;
}

}  // namespace pondrix::cli::test
