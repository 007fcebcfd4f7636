// The built pondrix run as a user runs it, against pondrix-sim: each
// command reaches the scale (the sim's record says what arrived), readings
// come back as text and as JSON, and every mistake a user can make ends in
// one sentence and a non-zero exit instead of a hang.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "pondrix.h"
#include "support/scale_side.h"
#include "support/temp_dir.h"

namespace pondrix::cli::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using pondrix::test::TempDir;

Outcome pondrix(const TempDir& folder, const std::vector<std::string>& arguments) {
  return run(PONDRIX_CLI_PATH, arguments, folder.path());
}

std::vector<std::string> on(const Sim& sim, std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), {"--device", sim.device()});
  return arguments;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

std::vector<nlohmann::json> commandsReceived(const std::string& recordFile) {
  std::vector<nlohmann::json> commands;
  std::ifstream record(recordFile);
  for (std::string line; std::getline(record, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.contains("received")) commands.push_back(event);
  }
  return commands;
}

// The sim writes the record as commands arrive; it is complete once the sim ended.
std::vector<nlohmann::json> stopAndReadRecord(Sim& sim, const std::string& recordFile) {
  EXPECT_TRUE(sim.stop());
  return commandsReceived(recordFile);
}

void expectOneSentenceFailure(const Outcome& outcome, const std::string& sentence) {
  EXPECT_TRUE(outcome.finished) << "still running at the deadline";
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_THAT(outcome.err, StartsWith("pondrix: "));
  EXPECT_THAT(outcome.err, HasSubstr(sentence));
  EXPECT_EQ(lines(outcome.err).size(), 1u) << outcome.err;
}

TEST(CliCommands, EachCommandReachesTheScaleAndIsReported) {
  const struct {
    std::vector<std::string> arguments;
    const char* output;
    const char* command;
  } cases[] = {
      {{"zero"}, "Zero (Z4) sent to", "zero"},
      {{"force-zero"}, "Force zero (Z5) sent to", "force-zero"},
      {{"tare"}, "Tare (T3) sent to", "tare"},
      {{"pretare", "1.5"}, "Preset tare 1.50 sent to", "pretare"},
      {{"calibrate", "5"}, "Calibration 5.00 sent to", "calibrate"},
      {{"zero-point"}, "Zero point (JCAL0:) sent to", "zero-point"},
      {{"settings"}, "Settings request (GETALL) sent to", "settings"},
      {{"id"}, "Identification code: 7654321", "id"},
  };
  for (const auto& entry : cases) {
    const std::string name = entry.arguments.front();
    const TempDir folder;
    Sim sim({"--load", "steady:5", "--id", "7654321", "--record", folder.file("record.jsonl")});
    const Outcome outcome = pondrix(folder, on(sim, entry.arguments));
    EXPECT_TRUE(outcome.finished) << name;
    EXPECT_EQ(outcome.exitCode, 0) << name << ": " << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr(entry.output)) << name;
    EXPECT_EQ(outcome.err, "") << name;
    const std::vector<nlohmann::json> received = stopAndReadRecord(sim, folder.file("record.jsonl"));
    ASSERT_FALSE(received.empty()) << name;
    EXPECT_EQ(received.front()["command"], entry.command) << name;
  }
}

TEST(CliCommands, ValueCommandsSendTheValueWithTheScalesDecimals) {
  const struct {
    std::vector<std::string> arguments;
    const char* decimals;
    double sent;
    const char* text;  // the value as it travels, at the scale's decimals
  } cases[] = {
      {{"pretare", "2.25"}, "2", 2.25, ":2.25#\r\n"},
      {{"pretare", "1.5"}, "3", 1.5, ":1.500#\r\n"},
      {{"calibrate", "10"}, "1", 10.0, ":10.0#\r\n"},
  };
  for (const auto& entry : cases) {
    const TempDir folder;
    Sim sim({"--load", "steady:4", "--decimals", entry.decimals, "--record", folder.file("record.jsonl")});
    const Outcome outcome = pondrix(folder, on(sim, entry.arguments));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<nlohmann::json> received = stopAndReadRecord(sim, folder.file("record.jsonl"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["command"], entry.arguments[0]);
    EXPECT_DOUBLE_EQ(received[0]["value"].get<double>(), entry.sent);
    EXPECT_THAT(received[0]["received"].get<std::string>(), EndsWith(entry.text));
    EXPECT_TRUE(received[0]["accepted"].get<bool>()) << received[0].dump();
  }
}

TEST(CliMonitor, OnceAsJsonParsesBackToTheSimulatedLoad) {
  const TempDir folder;
  Sim sim({"--load", "steady:12.5", "--decimals", "2", "--unit", "kg"});
  const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--once", "--json"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<std::string> objects = lines(outcome.out);
  ASSERT_EQ(objects.size(), 1u) << outcome.out;
  const nlohmann::json reading = nlohmann::json::parse(objects[0]);
  EXPECT_EQ(reading["net"], "12.50");
  EXPECT_DOUBLE_EQ(reading["value"].get<double>(), 12.5);
  EXPECT_EQ(reading["unit"], "kg");
  EXPECT_EQ(reading["tare"], "0.00");
  EXPECT_EQ(reading["decimals"], 2);
  EXPECT_EQ(reading["tared"], false);
  EXPECT_EQ(reading["under"], false);
  EXPECT_EQ(reading["over"], false);
}

TEST(CliMonitor, DurationAsJsonGivesSeveralReadings) {
  const TempDir folder;
  Sim sim({"--load", "steady:3.75", "--decimals", "3"});
  const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--duration", "2", "--json"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<std::string> objects = lines(outcome.out);
  EXPECT_GE(objects.size(), 3u) << outcome.out;
  for (const std::string& object : objects) {
    const nlohmann::json reading = nlohmann::json::parse(object);
    EXPECT_EQ(reading["net"], "3.750");
    EXPECT_EQ(reading["decimals"], 3);
  }
}

TEST(CliMonitor, TextToAPipeIsOnePlainLinePerRefresh) {
  const TempDir folder;
  Sim sim({"--load", "steady:2", "--decimals", "1", "--tare-start", "0.5"});
  const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--duration", "1.5"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
  const std::vector<std::string> shown = lines(outcome.out);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_THAT(shown.back(), HasSubstr("net       1.5 kg  tare       0.5  point 1  flags: tare"));
}

TEST(CliMonitor, OutOfRangeShowsTheLibrarysMarks) {
  const struct {
    const char* load;
    const char* net;
    const char* flag;
  } cases[] = {{"steady:40", "--OL--", "over"}, {"steady:-5", "--UL--", "under"}};
  for (const auto& entry : cases) {
    const TempDir folder;
    Sim sim({"--load", entry.load, "--capacity", "30"});
    const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--once", "--json"}));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const nlohmann::json reading = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(reading["net"], entry.net);
    EXPECT_TRUE(reading["value"].is_null());
    EXPECT_EQ(reading[entry.flag], true);
  }
}

TEST(CliErrors, UserMistakesEndInOneSentence) {
  // Nobody writes to this line: a device that opens fine and never speaks.
  const std::unique_ptr<pondrix::test::ScaleSide> line = pondrix::test::openScaleSide();
  const std::string silent = line->libraryDevice();
  const struct {
    std::vector<std::string> arguments;
    std::string sentence;
    int exitCode;
  } cases[] = {
      {{"monitor", "--once", "--device", "/dev/pondrix-no-such-device"},
       "No such device: /dev/pondrix-no-such-device.", 1},
      {{"tare", "--device", "/dev/pondrix-no-such-device"}, "No such device: /dev/pondrix-no-such-device.", 1},
      {{"monitor", "--once", "--device", silent, "--baud", "fast"},
       "Baud rate must be a whole number such as 9600, not 'fast'.", 2},
      {{"monitor", "--once", "--device", silent, "--baud", "12345"},
       silent + " does not accept 12345 baud; use a standard rate such as 9600.", 1},
      {{"pretare", "abc", "--device", silent}, "'abc' is not a number.", 2},
      {{"calibrate", "1.5kg", "--device", silent}, "'1.5kg' is not a number.", 2},
      {{"monitor", "--once", "--port", "x1"}, "Port must be a number of 1 or more, not 'x1'.", 2},
      {{"monitor", "--once"}, "Give the scale's --port N or --device PATH.", 2},
      {{"monitor", "--once", "--device", "/dev/null"}, "/dev/null is not a serial device.", 1},
      {{"monitor", "--once", "--timeout", "1", "--device", silent}, "No reading from " + silent, 1},
      {{"id", "--timeout", "1", "--device", silent}, "No identification reply from " + silent, 1},
      {{"pretare", "1", "--timeout", "1", "--device", silent}, "so its decimals are unknown", 1},
      {{"weigh"}, "Unknown command 'weigh' (see pondrix --help).", 2},
      {{"monitor", "--once", "--port", "1", "--device", "/dev/null"}, "--port excludes --device", 2},
  };
  for (const auto& entry : cases) {
    const TempDir folder;
    const Outcome outcome = pondrix(folder, entry.arguments);
    SCOPED_TRACE(entry.arguments.front() + " " + entry.sentence);
    expectOneSentenceFailure(outcome, entry.sentence);
    EXPECT_EQ(outcome.exitCode, entry.exitCode);
  }
}

TEST(CliErrors, ValueTooLongForTheFieldIsNotSent) {
  const TempDir folder;
  Sim sim({"--load", "steady:1", "--decimals", "3", "--record", folder.file("record.jsonl")});
  expectOneSentenceFailure(pondrix(folder, on(sim, {"pretare", "123456"})),
                           "The value does not fit the scale's 9-character field at 3 decimals.");
  EXPECT_TRUE(stopAndReadRecord(sim, folder.file("record.jsonl")).empty());
}

// The library takes an flock on the device; both another process's lock
// and a connection held through the library itself must read as busy.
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

class LibraryHolder {
 public:
  explicit LibraryHolder(const std::string& device) {
    if (OpenDevice(device.c_str(), 9600) != 1) throw std::runtime_error("could not open " + device);
  }
  ~LibraryHolder() { CloseScale(); }
  LibraryHolder(const LibraryHolder&) = delete;
  LibraryHolder& operator=(const LibraryHolder&) = delete;
};

TEST(CliErrors, BusyDeviceIsReportedAsBusy) {
  const TempDir folder;
  Sim sim({"--load", "steady:1"});
  const std::string busy = sim.device() + " is busy: another program has it open.";
  {
    const FlockHolder holder(sim.device());
    expectOneSentenceFailure(pondrix(folder, on(sim, {"monitor", "--once"})), busy);
  }
  {
    const LibraryHolder holder(sim.device());
    expectOneSentenceFailure(pondrix(folder, on(sim, {"zero"})), busy);
  }
  // Once released, the same device works.
  EXPECT_EQ(pondrix(folder, on(sim, {"monitor", "--once"})).exitCode, 0);
}

TEST(CliPorts, ListsWithoutFailing) {
  const TempDir folder;
  const Outcome outcome = pondrix(folder, {"ports"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_FALSE(outcome.out.empty());
  for (const std::string& entry : lines(outcome.out)) {
    EXPECT_TRUE(entry.rfind("/dev/", 0) == 0 || entry == "No serial devices found.") << entry;
  }
}

// What CI checks in the demo's captured output.
TEST(CliDemo, ShowsAWeightSettlingATareAndTheReturnToZero) {
  const TempDir folder;
  const Outcome outcome = run(PONDRIX_CLI_PATH, {"demo"}, folder.path(), std::chrono::seconds(90));
  ASSERT_TRUE(outcome.finished);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out.find('\r'), std::string::npos) << "a pipe gets plain lines";
  const std::string& out = outcome.out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(net +1[0-9]\.[0-9]+ kg .*flags: .*stable)"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(> tare \(T3\))"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(net +0\.0+ kg  tare +1[0-9]\.[0-9]+ .*flags: .*tare)"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(net +-1[0-9]\.[0-9]+ kg)"))) << out;
  const std::vector<std::string> shown = lines(out);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_THAT(shown.back(), HasSubstr("Demo complete"));
  EXPECT_TRUE(std::regex_search(shown[shown.size() - 2], std::regex(R"(net +0\.0+ kg .*flags: zero)")))
      << shown[shown.size() - 2];
}

}  // namespace
}  // namespace pondrix::cli::test
