// How the Google Benchmark programs run: repeated and interleaved, with
// each benchmark's median kept for the ratios the results tables are made of.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace pondrix::bench {

inline double timeUnitsPerSecond(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond: return 1e9;
    case benchmark::kMicrosecond: return 1e6;
    case benchmark::kMillisecond: return 1e3;
    case benchmark::kSecond: return 1;
  }
  return 1e9;
}

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds[run.run_name.str()] = run.GetAdjustedRealTime() / timeUnitsPerSecond(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Median seconds per iteration, by benchmark name.
  std::map<std::string, double> seconds;
};

// Repeated and interleaved, so a burst of load on the shared machine lands
// on a few repetitions of every benchmark rather than on one of them. Flags
// on the command line come after these defaults and win.
inline void initializeBenchmarks(int argc, char** argv, bool smoke) {
  std::vector<std::string> defaults = {"--benchmark_repetitions=5",
                                       "--benchmark_enable_random_interleaving=true",
                                       "--benchmark_report_aggregates_only=true"};
  if (smoke) {
    defaults = {"--benchmark_repetitions=2", "--benchmark_min_time=0.01",
                "--benchmark_report_aggregates_only=true"};
  }
  std::vector<char*> arguments(argv, argv + 1);
  for (std::string& flag : defaults) arguments.push_back(flag.data());
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
}

// Runs the registered benchmarks; median seconds per iteration, by name.
inline std::map<std::string, double> runMedians() {
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return reporter.seconds;
}

// The main() of a benchmark program: `body(options)` sets up, registers,
// runs and reports. An exception from it fails the program with status 2.
template <typename Body>
int benchmarkMain(const char* program, int argc, char** argv, Body body) {
  const Options options = parseOptions(argc, argv);
  initializeBenchmarks(argc, argv, options.smoke);
  try {
    body(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", program, failure.what());
    return 2;
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace pondrix::bench
