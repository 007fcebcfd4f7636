// The built pondrix-sim, read and commanded through libpondrix as a host
// program would. Deadlines are generous; nothing here measures time.
#include "sim/tests/sim_process.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "pondrix.h"
#include "pondrix_session.h"
#include "sim/event_record.h"
#include "sim/tests/sim_record.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix::sim {
namespace {

using namespace std::chrono_literals;
using pondrix::test::printable;
using test::readRecord;
using test::recorded;
using test::SimProcess;
namespace fs = std::filesystem;

// An upper bound on a single wait, not a running time: a wait that is satisfied early does not use
// it up.
constexpr auto kDeadline = 20s;

bool eventually(const std::function<bool()>& condition) {
  return pondrix::test::eventually(condition, kDeadline);
}

class SimProcessTest : public ::testing::Test {
 protected:
  // OpenDevice hands out no handle, so the connection lives in the library and outlasts a test. A
  // failed ASSERT leaves the test body before its own CloseScale, and this call keeps that
  // connection from reaching the next test.
  void TearDown() override { CloseScale(); }

  // Launches the sim and returns its first stdout line, the device path. Waiting for that line
  // also means the sim has set itself up before the test goes on. ASSERT macros need a void
  // function, so a missing line is recorded as a failure and "" is returned.
  std::string start(std::vector<std::string> arguments) {
    sim_ = std::make_unique<SimProcess>(arguments);
    const std::optional<std::string> device = sim_->readLine(kDeadline);
    if (!device) ADD_FAILURE() << "no device path; stderr: " << sim_->stderrText();
    return device.value_or("");
  }
  // Ends the sim by signal and expects exit status 0, so SIGINT and SIGTERM both have to count as
  // a normal end.
  void stop(int signal) {
    sim_->signal(signal);
    EXPECT_EQ(sim_->waitExit(kDeadline), 0) << sim_->stderrText();
  }

  // Declared before sim_ and so destroyed after it: the process object goes first, then the
  // directory holding its record and link.
  pondrix::test::TempDir dir_;
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimProcessTest, HostSeesTheWeightTaresAndReadsTheCode) {
  const std::string record = dir_.file("record.jsonl");
  const std::string device = start({"--load", "steady:5", "--rate", "20", "--seed", "1", "--record", record});
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  ASSERT_EQ(OpenDevice(device.c_str(), 9600), 1);

  // The tare below depends on this: only a tare taken at 5.00 gives net 0.00 and tare value 5.00.
  ASSERT_TRUE(eventually([] { return printable(GetStringWeight()) == "5.00"; }))
      << printable(GetStringWeight());
  EXPECT_EQ(printable(GetWeightUnit()), "kg");
  EXPECT_EQ(IsTare(), 0);
  ASSERT_EQ(Tare(), 1);
  // A return of 1 from Tare() does not mean the display has changed yet, so the flag and the
  // zeroed weight are polled for together.
  EXPECT_TRUE(eventually([] { return IsTare() == 1 && printable(GetStringWeight()) == "0.00"; }));
  EXPECT_EQ(printable(GetTareValue()), "5.00");
  EXPECT_TRUE(eventually([] { return printable(GetISN()) == "1234567"; }));
  EXPECT_EQ(SetDeceimalNumber(0), 1);
  // Waits until the sim has recorded the command, because closing and stopping at once could end
  // the run before it arrives.
  EXPECT_TRUE(eventually([&] { return recorded(record, "setall", true); }));
  CloseScale();
  stop(SIGTERM);

  const std::vector<nlohmann::json> events = readRecord(record);
  const auto tare = std::find_if(events.begin(), events.end(),
                                 [](const nlohmann::json& e) { return e.value("command", "") == "tare"; });
  ASSERT_NE(tare, events.end());
  EXPECT_EQ((*tare)["received"], "T3\r\n");
  EXPECT_EQ((*tare)["accepted"], true);
  // The search starts at the tare event, so earlier weight lines showing 5.00 net are passed over
  // and the first line after the tare must already show it.
  const auto weight = std::find_if(tare, events.end(),
                                   [](const nlohmann::json& e) { return e.value("kind", "") == "weight"; });
  ASSERT_NE(weight, events.end());
  EXPECT_EQ((*weight)["net"], "    0.00");
  EXPECT_EQ((*weight)["tare"], "   5.00");
  // The record keeps sent bytes as text, so they are turned back into bytes before counting.
  EXPECT_EQ(textAsBytes((*weight)["sent"].get<std::string>()).size(), 31u);
  EXPECT_EQ(sim_->restOfStdout(), "");
}

// The ramp keeps the weight moving, so a reading that differs from the first shows that lines
// arrive after each reopening. Under a steady load the text could stay the same and prove nothing.
TEST_F(SimProcessTest, HostMayCloseAndReopen) {
  const std::string device = start({"--load", "ramp:0:30:60", "--rate", "50"});
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(OpenDevice(device.c_str(), 9600), 1) << round;
    const std::string first = printable(GetStringWeight());
    EXPECT_TRUE(eventually([&] { return printable(GetStringWeight()) != first; })) << round;
    CloseScale();
  }
  stop(SIGINT);
}

TEST_F(SimProcessTest, HostReadsThroughEveryFault) {
  const std::string device =
      start({"--load", "cycle:4:1:1", "--rate", "20", "--noise", "0.3", "--fragment", "0.3", "--drop-lf",
             "0.1", "--overlong", "0.1", "--nul", "0.1", "--seed", "7"});
  ASSERT_EQ(OpenDevice(device.c_str(), 9600), 1);
  // The order matters: 0.00 has to be seen between the two 4.00 readings, so the last one cannot
  // be met by the first plateau and the host must still be following the load.
  for (const char* weight : {"4.00", "0.00", "4.00"}) {
    EXPECT_TRUE(eventually([&] { return printable(GetStringWeight()) == weight; })) << weight;
  }
  CloseScale();
  stop(SIGTERM);
}

TEST_F(SimProcessTest, HangupClosesTheDeviceAndTheLink) {
  const std::string link = dir_.file("com1");
  const std::string device = start({"--link", link, "--hangup-after", "2", "--record", "-"});
  EXPECT_EQ(fs::read_symlink(link).string(), device);
  ASSERT_EQ(OpenDevice(link.c_str(), 9600), 1);
  EXPECT_TRUE(eventually([] { return printable(GetStringWeight()) == "0.00"; }));
  // No signal is sent here; the sim has to exit with 0 by itself after the hangup.
  EXPECT_EQ(sim_->waitExit(kDeadline), 0) << sim_->stderrText();
  // symlink_status looks at the link itself, so a link left dangling after the device is gone
  // would still be caught.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
  // With "--record -" the events share stdout with the device path. start() has already taken the
  // path line, so the next line is the first event.
  const std::optional<std::string> firstEvent = sim_->readLine(kDeadline);
  ASSERT_TRUE(firstEvent);
  EXPECT_EQ(nlohmann::json::parse(*firstEvent)["kind"], "weight");
}

// Nobody opens the device here: lines go out until its buffer is full.
TEST_F(SimProcessTest, DurationEndsTheRunWhateverThePacing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--rate", "0"},
      {"--rate", "0", "--baud", "9600"},
      {"--rate", "50", "--baud", "1200", "--fragment", "1", "--seed", "3"},
  };
  for (std::vector<std::string> arguments : cases) {
    // Taken before the common options are appended, so a failure message shows just what sets this
    // case apart.
    const std::string name = ::testing::PrintToString(arguments);
    const std::string record = dir_.file("record.jsonl");
    arguments.insert(arguments.end(), {"--duration", "1", "--record", record});
    SimProcess sim(arguments);
    ASSERT_TRUE(sim.readLine(kDeadline)) << name;
    EXPECT_EQ(sim.waitExit(kDeadline), 0) << name << sim.stderrText();
    std::size_t weights = 0;
    for (const nlohmann::json& event : readRecord(record)) {
      if (event.value("kind", "") != "weight") continue;
      ++weights;
      EXPECT_EQ(textAsBytes(event["sent"].get<std::string>()).size(), 31u) << name;
    }
    // Without this, a record holding no weight events would pass the length check above
    // unexamined.
    EXPECT_GT(weights, 0u) << name;
  }
}

// A host's session on the sim's device at one baud rate, and what its line
// statistics say.
class HostAtBaud {
 public:
  // EXPECT is used because ASSERT macros cannot return from a constructor.
  HostAtBaud(const std::string& device, int baud) {
    pondrix_options options;
    pondrix_options_init(&options);
    options.baud_rate = baud;
    EXPECT_EQ(pondrix_open(device.c_str(), &options, &scale_, nullptr), PONDRIX_OK) << device;
  }
  // Closing here ties the session to a scope, so a block's end frees the device for the next host.
  // Copying is deleted because two copies would close the same handle.
  ~HostAtBaud() { pondrix_close(scale_); }
  HostAtBaud(const HostAtBaud&) = delete;
  HostAtBaud& operator=(const HostAtBaud&) = delete;

  pondrix_line_statistics seen() const {
    pondrix_line_statistics statistics;
    pondrix_line_statistics_init(&statistics);
    pondrix_get_line_statistics(scale_, &statistics);
    return statistics;
  }

 private:
  pondrix_scale* scale_ = nullptr;
};

// The sim reads the rate the host set from the pseudo-terminal line by
// line, so one sim serves a host trying rates in turn.
TEST_F(SimProcessTest, HostAtAnotherBaudRateGetsBytesButNoLine) {
  const std::string device = start({"--scale-baud", "9600", "--rate", "20", "--seed", "5"});
  {
    HostAtBaud host(device, 19200);
    // At 31 bytes a weight line, 300 bytes are more than nine lines' worth, so a count of zero
    // weight lines cannot be put down to too little data.
    ASSERT_TRUE(eventually([&] { return host.seen().bytes > 300; }));
    EXPECT_EQ(host.seen().weight_lines, 0u);
  }
  HostAtBaud host(device, 9600);
  EXPECT_TRUE(eventually([&] { return host.seen().weight_lines > 3; }));
  stop(SIGTERM);
}

TEST_F(SimProcessTest, ScaleInAnotherFormatSendsLinesThatDoNotDecode) {
  const std::string device = start({"--format", "other", "--rate", "20"});
  HostAtBaud host(device, 9600);
  // Waiting for several undecodable lines first gives the zero below its meaning: lines did
  // arrive, and none was taken for a weight.
  ASSERT_TRUE(eventually([&] { return host.seen().undecodable_lines > 3; }));
  EXPECT_EQ(host.seen().weight_lines, 0u);
  // MatchesRegex must match the whole text, hence the trailing ".*". A line beginning
  // "ST,GS,+00000.00kg" fits.
  EXPECT_THAT(host.seen().last_undecodable, ::testing::MatchesRegex("(ST|US),GS,\\+[0-9]{5}\\.[0-9]{2}kg.*"));
  stop(SIGTERM);
}

// Silence can only be shown by waiting: the record proves the scale was
// there, sending nothing and hearing nothing, while the host listened.
TEST_F(SimProcessTest, CrossedCableCarriesNothing) {
  const std::string record = dir_.file("record.jsonl");
  const std::string device = start({"--crossed", "--rate", "50", "--record", record});
  {
    HostAtBaud host(device, 9600);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(host.seen().bytes, 0u);
  }
  ASSERT_EQ(OpenDevice(device.c_str(), 9600), 1);
  // Tare() still returns 1 on the crossed cable, so its result says nothing about the scale having
  // heard the command; the empty record shows that.
  EXPECT_EQ(Tare(), 1);
  std::this_thread::sleep_for(200ms);
  CloseScale();
  stop(SIGTERM);
  EXPECT_THAT(readRecord(record), ::testing::IsEmpty());
}

TEST_F(SimProcessTest, SignalRemovesTheLink) {
  const std::string link = dir_.file("scale");
  // The path is not needed, but the wait inside start() is: the link is looked for straight
  // afterwards.
  start({"--link", link});
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  stop(SIGINT);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

TEST_F(SimProcessTest, UsageErrorsExitWithOneSentence) {
  // An ordinary file serves two cases: as a script given alongside --load, and as a path already
  // occupied where --link wants to put its link.
  dir_.write("file", "x");
  const std::vector<std::vector<std::string>> cases = {
      {"--decimals", "9"},
      {"--load", "nope:1"},
      {"--load", "steady:1", "--script", dir_.file("file")},
      {"--script", dir_.file("missing")},
      {"--id", "12ab567"},
      {"--capacity", "100000", "--decimals", "2"},
      {"--noise", "1.5"},
      {"--format", "ascii"},
      {"--scale-baud", "0"},
      {"--link", dir_.file("file")},
      {"--bogus"},
  };
  for (const auto& arguments : cases) {
    // Runs without start(), which would report the missing device path as a failure; here stdout
    // has to stay empty.
    SimProcess sim(arguments);
    EXPECT_EQ(sim.waitExit(kDeadline), 2) << arguments[0];
    EXPECT_EQ(sim.restOfStdout(), "") << arguments[0];
    const std::string error = sim.stderrText();
    EXPECT_THAT(error, ::testing::StartsWith("pondrix-sim: ")) << arguments[0];
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
}

}  // namespace
}  // namespace pondrix::sim
