// Pieces every benchmark program shares: the weight-line format, a scratch
// working directory, the log reader, distributions and the markdown report that bench/run.sh gathers into
// docs/benchmarks.md.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ios>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/log_file.h"
#include "support/temp_dir.h"

namespace pondrix::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// 8N1: ten bit times per byte; a weight line is 30 bytes and its LF.
inline constexpr std::size_t kWireLineBytes = 31;
inline double lineWireSeconds(int baud) { return kWireLineBytes * 10.0 / baud; }
inline double lineRateAt(int baud) { return 1.0 / lineWireSeconds(baud); }

// "=+" tare(7) sep net(8) unit(2) sep status(5) padding(3) CR, without the LF.
std::string weightLine(std::string_view tare, std::string_view net, std::string_view unit = "kg",
                       std::string_view status = " -G-S");
// A line whose net text is `value` right-aligned without decimals, so
// GetStringWeight answers exactly the decimal text of value.
std::string numberedLine(unsigned value);

// A fresh directory made the working directory for the program's life, so
// the exported functions' daily log lands there; removed at the end.
class ScratchDirectory {
 public:
  const std::string& path() const { return directory_.path(); }

 private:
  test::TempDir directory_;
  test::WorkingDirectory inside_{directory_.path()};
};

// The daily log files of a directory, read as they grow.
using LogFollower = test::LogReader;
// The net values of the weight lines among `logLines`, in order.
std::vector<unsigned long> loggedNetValues(const std::vector<std::string>& logLines);

struct Distribution {
  double median = 0;
  double p99 = 0;
  double max = 0;
};
Distribution distributionOf(std::vector<double> samples);

// Process CPU time (user + system) in seconds.
double processCpuSeconds();
// CPU time of the calling thread in seconds.
double threadCpuSeconds();
// Resident set size in bytes.
long residentBytes();
// Context switches (voluntary and not) so far of every thread of the
// process but the calling one (the one measuring): for threads that mostly
// sleep, how often they woke.
long contextSwitchesOfOtherThreads();
// CPU time so far, in seconds, of the same threads (the scheduler's own
// nanosecond count, fine enough for threads that hardly run).
double cpuSecondsOfOtherThreads();
// The same threads' ids, and the calling thread's.
std::vector<long> otherThreadIds();
long currentThreadId();
// Switches of the calling thread so far.
long ownContextSwitches();
// The cores this process may run on, and a thread kept to one of them
// (false when the system refused).
std::vector<int> allowedCores();
bool pinThread(long thread, int core);

// strace -c attached to some threads of this process: their system calls
// by name while attached ("total" among them). Counting only; strace slows
// every call it sees, so nothing is timed meanwhile.
class SyscallCounter {
 public:
  static bool available();
  // Returns once strace holds every thread; throws when it cannot attach.
  explicit SyscallCounter(const std::vector<long>& threads);
  ~SyscallCounter();
  SyscallCounter(const SyscallCounter&) = delete;
  SyscallCounter& operator=(const SyscallCounter&) = delete;
  std::vector<std::pair<std::string, unsigned long>> stop();

 private:
  int tracer_ = -1;
  std::string output_;
};

// Command-line flags common to the programs: --smoke and --report=PATH.
// Both are removed from argv so the rest can go to Google Benchmark.
struct Options {
  bool smoke = false;
  std::string reportPath;
};
Options parseOptions(int& argc, char** argv);

// One section of the results: markdown lines appended to the report file
// (when one was given) and echoed to standard output.
class Report {
 public:
  Report(const Options& options, const std::string& title);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void line(const std::string& text);
  void row(const std::vector<std::string>& cells);
  // A target and its verdict, as a row of the section's table.
  bool target(const std::string& name, const std::string& measured, bool met);

 private:
  std::FILE* file_ = nullptr;
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string microseconds(double seconds);

}  // namespace pondrix::bench
