// A console reporter that also keeps each benchmark's median over its
// repetitions, for the ratios the results tables are made of.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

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

}  // namespace pondrix::bench
