// What the CLI's tests against pondrix-sim share: running the built tool,
// reading its output, and a lock another process holds on a device.
#pragma once

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/tests/sim_process.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace pondrix::cli::test {

using Outcome = pondrix::test::ChildOutcome;
using Sim = sim::test::RunningSim;
using pondrix::test::TempDir;

inline Outcome pondrix(const TempDir& folder, const std::vector<std::string>& arguments) {
  return pondrix::test::run(PONDRIX_CLI_PATH, arguments, folder.path());
}

inline std::vector<std::string> on(const Sim& sim, std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), {"--device", sim.device()});
  return arguments;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

// The monitor says on stderr what it opened, as serial tools do.
inline bool startupLine(const std::string& line) { return line.rfind("Opened ", 0) == 0; }

inline std::vector<std::string> withoutStartupLine(const std::string& text) {
  std::vector<std::string> kept = lines(text);
  if (!kept.empty() && startupLine(kept.front())) kept.erase(kept.begin());
  return kept;
}

inline void expectOneSentenceFailure(const Outcome& outcome, const std::string& sentence) {
  EXPECT_TRUE(outcome.finished) << "still running at the deadline";
  EXPECT_NE(outcome.exitCode, 0);
  const std::vector<std::string> said = withoutStartupLine(outcome.err);
  ASSERT_EQ(said.size(), 1u) << outcome.err;
  EXPECT_THAT(said[0], ::testing::StartsWith("pondrix: "));
  EXPECT_THAT(said[0], ::testing::HasSubstr(sentence));
}

// The library takes an flock on the device: another process's lock must
// read as busy.
class FlockHolder {
 public:
  explicit FlockHolder(const std::string& device) : fd_(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("could not lock " + device);
  }
  ~FlockHolder() { close(fd_); }
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

 private:
  int fd_;
};

}  // namespace pondrix::cli::test
