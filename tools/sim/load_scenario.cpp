/*
 * Turns a load option or a timed script into a LoadScenario, the object that answers what weight
 * lies on the platform at a given time. Text is split and parsed into numbers, a builder function
 * rejects values its scenario cannot work with, and only then is the scenario constructed, so
 * loadAt needs no checks of its own. Bad text ends in std::invalid_argument. The random walk
 * changes state with each loadAt call; the other scenarios depend on the time alone.
 */
#include "sim/load_scenario.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/plain_number.h"

namespace pondrix::sim {
namespace {

class Steady final : public LoadScenario {
 public:
  explicit Steady(double load) : load_(load) {}
  double loadAt(double) override { return load_; }

 private:
  double load_;
};

class Ramp final : public LoadScenario {
 public:
  Ramp(double from, double to, double seconds) : from_(from), to_(to), seconds_(seconds) {}
  // Linear between the two ends: ramp:0:10:5 gives 0 + 10 * 2 / 5 = 4 at 2 s. Times before 0 count
  // as 0, and from the full duration on the load stays at the end value. The division relies on
  // rampLoad having refused a duration of 0.
  double loadAt(double seconds) override {
    if (seconds >= seconds_) return to_;
    return from_ + (to_ - from_) * std::max(seconds, 0.0) / seconds_;
  }

 private:
  double from_, to_, seconds_;
};

// Each step moves by up to `step` and pulls a tenth of the way back to the
// centre, so the walk wanders but does not drift away.
class Walk final : public LoadScenario {
 public:
  Walk(double center, double step, std::uint64_t seed) : center_(center), step_(-step, step), random_(seed) {}
  // The time is ignored: each call is one step, so the path depends on the seed and the number of
  // calls. With at most `step` added and nine tenths kept, the offset stays within 10 * step: at
  // step 0.5 it cannot pass 5, since 5 * 0.9 + 0.5 is 5 again.
  double loadAt(double) override {
    offset_ = offset_ * kPull + step_(random_);
    return center_ + offset_;
  }

 private:
  static constexpr double kPull = 0.9;
  double center_;
  double offset_ = 0.0;
  std::uniform_real_distribution<double> step_;
  std::mt19937_64 random_;
};

// The load is placed at time 0, lies there for `on` seconds, is taken off
// for `off` seconds, and so on.
class Cycle final : public LoadScenario {
 public:
  Cycle(double load, double on, double off) : load_(load), on_(on), period_(on + off) {}
  double loadAt(double seconds) override {
    // cycle:5:3:2 has a period of 5 s: at 7 s the remainder is 2, below 3, so the load is on; at 9
    // s it is 4, so it is off. At exactly 3 s the load is already off.
    return std::fmod(std::max(seconds, 0.0), period_) < on_ ? load_ : 0.0;
  }

 private:
  double load_, on_, period_;
};

class Scripted final : public LoadScenario {
 public:
  explicit Scripted(std::vector<std::pair<double, double>> steps) : steps_(std::move(steps)) {
    // loadAt stops at the first later step, so the steps must be in time order. The stable sort
    // keeps steps of equal time as they were given, and the last of them wins.
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  double loadAt(double seconds) override {
    double load = 0.0;
    for (const auto& [from, value] : steps_) {
      if (from > seconds) break;
      load = value;
    }
    return load;
  }

 private:
  std::vector<std::pair<double, double>> steps_;
};

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  // getline reports no empty part after a final separator. Adding it makes "steady:" two parts, so
  // the missing number is refused by name.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::vector<double> numbersAfterKind(const std::vector<std::string>& parts, const std::string& text) {
  std::vector<double> numbers;
  // Part 0 is the kind, which is not checked yet: a bad number is reported before an unknown kind.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::optional<double> number = parseNumber(parts[i]);
    if (!number)
      throw std::invalid_argument("load '" + text + "' has '" + parts[i] + "' where a number belongs");
    numbers.push_back(*number);
  }
  return numbers;
}

void requirePositive(double value, const std::string& what) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(value > 0)) throw std::invalid_argument(what + " must be greater than 0");
}

std::unique_ptr<LoadScenario> steadyLoad(double load) { return std::make_unique<Steady>(load); }

std::unique_ptr<LoadScenario> rampLoad(double from, double to, double seconds) {
  requirePositive(seconds, "the ramp's duration");
  return std::make_unique<Ramp>(from, to, seconds);
}

std::unique_ptr<LoadScenario> walkLoad(double center, double step, std::uint64_t seed) {
  if (!(step >= 0)) throw std::invalid_argument("the walk's step must not be negative");
  return std::make_unique<Walk>(center, step, seed);
}

std::unique_ptr<LoadScenario> cycleLoad(double load, double onSeconds, double offSeconds) {
  requirePositive(onSeconds, "the cycle's time on");
  requirePositive(offSeconds, "the cycle's time off");
  return std::make_unique<Cycle>(load, onSeconds, offSeconds);
}

std::unique_ptr<LoadScenario> scriptedLoad(std::vector<std::pair<double, double>> steps) {
  return std::make_unique<Scripted>(std::move(steps));
}

}  // namespace

std::unique_ptr<LoadScenario> parseLoadOption(const std::string& text, std::uint64_t seed) {
  const std::vector<std::string> parts = splitOn(text, ':');
  const std::string kind = parts.empty() ? std::string() : parts[0];
  const std::vector<double> n = numbersAfterKind(parts, text);
  // The count must match exactly: "ramp:0:10" has two numbers, matches no line here and ends in
  // the throw below.
  if (kind == "steady" && n.size() == 1) return steadyLoad(n[0]);
  if (kind == "ramp" && n.size() == 3) return rampLoad(n[0], n[1], n[2]);
  if (kind == "walk" && n.size() == 2) return walkLoad(n[0], n[1], seed);
  if (kind == "cycle" && n.size() == 3) return cycleLoad(n[0], n[1], n[2]);
  throw std::invalid_argument(
      "load '" + text + "' is not steady:V, ramp:FROM:TO:SECONDS, walk:CENTER:STEP or cycle:LOAD:ON_S:OFF_S");
}

std::unique_ptr<LoadScenario> parseLoadScript(std::istream& script) {
  std::vector<std::pair<double, double>> steps;
  int number = 0;
  for (std::string line; std::getline(script, line);) {
    // Counts blank and comment lines as well, so the number in an error is the line's place in the
    // script.
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string first, second, extra;
    if (!(fields >> first)) continue;
    // A missing load leaves `second` empty, which parseNumber refuses; a third word lands in
    // `extra` and is refused below.
    fields >> second >> extra;
    const std::optional<double> seconds = parseNumber(first);
    const std::optional<double> load = parseNumber(second);
    if (!seconds || !load || !extra.empty() || *seconds < 0) {
      throw std::invalid_argument("script line " + std::to_string(number) + " is not 'SECONDS LOAD'");
    }
    steps.emplace_back(*seconds, *load);
  }
  return scriptedLoad(std::move(steps));
}

}  // namespace pondrix::sim
