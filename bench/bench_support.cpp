/*
 * Makes the fixed-width lines a benchmark sends, turns samples and log text back into numbers, and
 * writes the results as markdown. numberedLine goes through weightLine, so its width is checked
 * there too. A program parses its options first, then hands them to a Report, whose row and target
 * calls end in line().
 */
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "log/messages.h"
#include "support/scale_lines.h"

namespace pondrix::bench {

std::string weightLine(std::string_view tare, std::string_view net, std::string_view unit,
                       std::string_view status) {
  std::string line =
      test::weightLine(std::string(tare), std::string(net), std::string(unit), std::string(status));
  // The wire rate helpers count 31 bytes per line, so a field of the wrong width must stop the run
  // here; the LF is the byte left out.
  if (line.size() != kWireLineBytes - 1) throw std::logic_error("malformed weight line");
  return line;
}

// The net field holds eight characters: 42 becomes six blanks and "42", and 100000000 wraps to 0
// rather than widening the line.
std::string numberedLine(unsigned value) { return weightLine("  0.000", format("%8u", value % 100000000u)); }

std::vector<unsigned long> loggedNetValues(const std::vector<std::string>& logLines) {
  const std::size_t markerSize = std::strlen(msg::kParsedNet);
  std::vector<unsigned long> values;
  for (const std::string& line : logLines) {
    const std::size_t marker = line.find(msg::kParsedNet);
    // strtoul skips blanks and stops at the decimal point, so " 123.456" after the marker yields
    // 123.
    if (marker != std::string::npos)
      values.push_back(std::strtoul(line.c_str() + marker + markerSize, nullptr, 10));
  }
  return values;
}

Distribution distributionOf(std::vector<double> samples) {
  Distribution result;
  if (samples.empty()) return result;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double share) {
    // Nearest rank, turned into an index: five samples give ceil(2.5) - 1 = 2 for the median. An
    // empty set has left above, since 0 - 1 would wrap.
    const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size()))) - 1;
    return samples[std::min(index, samples.size() - 1)];
  };
  result.median = at(0.5);
  result.p99 = at(0.99);
  result.max = samples.back();
  return result;
}

Options parseOptions(int& argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--smoke") {
      options.smoke = true;
    } else if (argument.rfind("--report=", 0) == 0) {
      options.reportPath = argument.substr(std::strlen("--report="));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options;
}

Report::Report(const Options& options, const std::string& title) {
  // Binary: under Wine the report must not gain CR LF line ends.
  if (!options.reportPath.empty()) {
    file_ = std::fopen(options.reportPath.c_str(), "ab");
    if (!file_) throw std::runtime_error("cannot append to " + options.reportPath);
  }
  line("");
  line("### " + title);
  line("");
}

Report::~Report() {
  if (file_) std::fclose(file_);
}

void Report::line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  if (file_) {
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
  }
}

void Report::row(const std::vector<std::string>& cells) {
  std::string text = "|";
  for (const std::string& cell : cells) text += " " + cell + " |";
  line(text);
}

bool Report::target(const std::string& name, const std::string& measured, bool met) {
  row({"**target** " + name, measured, met ? "**MET**" : "**MISSED**"});
  return met;
}

std::string format(const char* pattern, ...) {
  // Text beyond 511 bytes is cut.
  char text[512];
  va_list arguments;
  va_start(arguments, pattern);
  std::vsnprintf(text, sizeof text, pattern, arguments);
  va_end(arguments);
  return text;
}

std::string microseconds(double seconds) { return format("%.1f µs", seconds * 1e6); }

}  // namespace pondrix::bench
