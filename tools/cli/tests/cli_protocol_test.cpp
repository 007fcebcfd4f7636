// The tool with a scale of another family: the protocol is chosen by one
// option, checked before anything is opened, a command the family lacks is
// refused with its own exit code and never reaches the line, and clear-tare
// removes a tare the compatibility format's scale holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_run.h"
#include "pondrix_session.h"
#include "support/scale_side.h"

namespace pondrix::cli::test {
namespace {

using ::testing::HasSubstr;

// A continuous indicator streaming while the tool runs (opening the port
// purges what waits in it).
class StreamingIndicator {
 public:
  explicit StreamingIndicator(std::string line)
      : side_(pondrix::test::openScaleSide()), thread_([this, line] {
          while (!done_) {
            side_->send(line);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~StreamingIndicator() { stop(); }
  StreamingIndicator(const StreamingIndicator&) = delete;
  StreamingIndicator& operator=(const StreamingIndicator&) = delete;

  std::string device() const { return side_->libraryDevice(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // What the tool wrote to the scale.
  std::string received() { return side_->drain(std::chrono::milliseconds(200)); }

 private:
  std::unique_ptr<pondrix::test::ScaleSide> side_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// An MT-SICS balance that answers every weight request with a stable
// weight and every other command with its "cannot do it now" answer.
class RefusingBalance {
 public:
  RefusingBalance() : side_(pondrix::test::openScaleSide()), thread_([this] { answer(); }) {}
  ~RefusingBalance() {
    done_ = true;
    thread_.join();
  }
  RefusingBalance(const RefusingBalance&) = delete;
  RefusingBalance& operator=(const RefusingBalance&) = delete;

  std::string device() const { return side_->libraryDevice(); }

 private:
  void answer() {
    std::string pending;
    while (!done_) {
      pending += side_->receive(1, std::chrono::milliseconds(50));
      for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
        const std::string request = pending.substr(0, end);
        const std::string name = request.substr(0, request.find(' '));
        side_->send(name == "S" || name == "SI" ? "S S      1.234 kg\r\n" : name + " I\r\n");
      }
    }
  }

  std::unique_ptr<pondrix::test::ScaleSide> side_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(CliProtocols, AScaleThatAnswersItCannotSaysSoWithItsOwnExitCode) {
  RefusingBalance balance;
  const TempDir folder;
  const Outcome outcome =
      pondrix(folder, {"tare", "--protocol", "mt-sics", "--timeout", "3", balance.device()});
  // The session's own sentence, quoting the balance's answer.
  expectOneSentenceFailure(outcome,
                           "The scale refused the command (it said: The scale is busy or the weight did not "
                           "settle in time");
  EXPECT_EQ(outcome.exitCode, 4);
  EXPECT_THAT(outcome.out, HasSubstr("Tare sent to " + balance.device()));
}

TEST(CliProtocols, AContinuousIndicatorIsReadWithOneOption) {
  StreamingIndicator indicator("ST,GS,+  4.876kg\r\n");
  const TempDir folder;
  const Outcome outcome =
      pondrix(folder, {"monitor", "--once", "--json", "--protocol", "indicator", indicator.device()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const nlohmann::json reading = nlohmann::json::parse(lines(outcome.out).back());
  EXPECT_EQ(reading["net_text"], "4.876");
  EXPECT_EQ(reading["unit"], "kg");
  EXPECT_EQ(reading["stable"], true);
}

// The indicator has no commands: each is refused with exit 3, and not a
// byte reaches the line.
TEST(CliProtocols, ACommandTheProtocolLacksIsRefusedAndNothingIsWritten) {
  const struct {
    std::vector<std::string> arguments;
    const char* command;
  } cases[] = {
      {{"tare"}, "tare"},
      {{"zero"}, "zero"},
      {{"clear-tare"}, "clear tare"},
      {{"pretare", "1.5"}, "preset tare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    StreamingIndicator indicator("ST,GS,+  4.876kg\r\n");
    const TempDir folder;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--protocol", "indicator", "--timeout", "3", indicator.device()});
    const Outcome outcome = pondrix(folder, arguments);
    expectOneSentenceFailure(outcome, "The indicator protocol has no " + std::string(c.command) +
                                          ", so nothing was sent to " + indicator.device() +
                                          "; pondrix protocols lists what each protocol can do.");
    EXPECT_EQ(outcome.exitCode, 3);
    indicator.stop();
    EXPECT_EQ(indicator.received(), "");
  }
}

TEST(CliProtocols, ProtocolFramingAndPollMistakesEndInOneSentenceBeforeAnythingOpens) {
  const struct {
    std::vector<std::string> arguments;
    std::string sentence;
  } cases[] = {
      {{"monitor", "--protocol", "toledo"},
       "--protocol 'toledo' is not a protocol Pondrix speaks; give pondrix, sma, nci, 8217, mt-sics, "
       "indicator "
       "or ad (pondrix protocols lists them with their settings)."},
      {{"tare", "--framing", "8X1"},
       "--framing '8X1' is not a framing; give data bits (7 or 8), parity (N, E or O) and stop bits (1 or "
       "2), "
       "such as 8N1, 7E1 or 7O1."},
      {{"weigh", "--poll-ms", "1000"},
       "--poll-ms '1000' must be a whole number of milliseconds from 1 to 999 (shorter than the 1 s stale "
       "limit); leave it out for the protocol's own rate."},
      {{"clear-tare", "--poll-ms", "often"}, "--poll-ms 'often' must be a whole number of milliseconds"},
      {{"monitor", "--raw", "--framing", "7E1"},
       "--raw shows the bytes as an 8N1 line carries them and asks the scale for nothing; leave out "
       "--protocol, --framing and --poll-ms, or drop --raw to read the scale in its protocol."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const TempDir folder;
    std::vector<std::string> arguments = c.arguments;
    // A device that does not exist: the mistake is told before any open.
    arguments.push_back("/dev/pondrix-no-such-device");
    const Outcome outcome = pondrix(folder, arguments);
    expectOneSentenceFailure(outcome, c.sentence);
    EXPECT_EQ(outcome.exitCode, 2);
  }
}

std::vector<nlohmann::json> received(const std::string& recordFile) {
  std::vector<nlohmann::json> commands;
  std::ifstream record(recordFile);
  for (std::string line; std::getline(record, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.contains("received")) commands.push_back(event);
  }
  return commands;
}

// The simulated scale of each family read with one option, at the family's
// own framing: a pseudo-terminal has none to set, and some kernels refuse it
// 7E1, which must not stop a session.
TEST(CliProtocols, EachFamilysSimulatedScaleIsReadWithItsProtocol) {
  for (const char* family : {"sma", "nci", "8217", "mt-sics", "indicator", "ad"}) {
    SCOPED_TRACE(family);
    const TempDir folder;
    Sim sim({"--protocol", family, "--load", "steady:2.5"});
    // Twice: a kernel that took the framing from the first refused it once
    // the port had been closed and opened again.
    for (int run = 0; run < 2; ++run) {
      const Outcome outcome =
          pondrix(folder, on(sim, {"monitor", "--stable", "--json", "--protocol", family}));
      ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
      const nlohmann::json reading = nlohmann::json::parse(lines(outcome.out).back());
      EXPECT_DOUBLE_EQ(reading["net"].get<double>(), 2.5) << reading.dump();
      EXPECT_EQ(reading["state"], "live");
    }
  }
}

// 8217 has no preset tare: refused before a byte goes, while its tare
// reaches the scale. (Its weight frames carry no tare, so whether the tare
// took is for the scale's display to show.)
TEST(CliProtocols, An8217ScaleTakesItsOwnCommandsAndNoOther) {
  const TempDir folder;
  Sim sim({"--protocol", "8217", "--load", "steady:2.5", "--record", folder.file("record.jsonl")});
  const Outcome preset = pondrix(folder, on(sim, {"pretare", "1", "--protocol", "8217", "--framing", "8N1"}));
  expectOneSentenceFailure(preset, "The 8217 protocol has no preset tare, so nothing was sent to");
  EXPECT_EQ(preset.exitCode, 3);
  const Outcome tare = pondrix(folder, on(sim, {"tare", "--protocol", "8217", "--framing", "8N1"}));
  EXPECT_THAT(tare.out, HasSubstr("Tare sent to"));
  EXPECT_TRUE(sim.stop());
  std::vector<std::string> commands;
  for (const nlohmann::json& command : received(folder.file("record.jsonl"))) {
    if (command["command"] != "W") commands.push_back(command["command"]);  // the polls
  }
  EXPECT_EQ(commands, std::vector<std::string>{"T"});
}

TEST(CliProtocols, ListsEveryFamilyTheLibrarySpeaks) {
  const TempDir folder;
  const Outcome outcome = pondrix(folder, {"protocols"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::vector<std::string> listed = lines(outcome.out);
  for (int index = 0; const char* name = pondrix_protocol_name(index); ++index) {
    const bool found = std::any_of(listed.begin(), listed.end(), [name](const std::string& line) {
      return line.rfind(std::string(name) + " ", 0) == 0;
    });
    EXPECT_TRUE(found) << name << " in:\n" << outcome.out;
  }
}

TEST(CliProtocols, ClearTareRemovesTheTareOfTheCompatibilityFormatsScale) {
  const TempDir folder;
  Sim sim({"--load", "steady:5", "--tare-start", "2", "--record", folder.file("record.jsonl")});
  const Outcome outcome = pondrix(folder, on(sim, {"clear-tare"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("Clear tare sent to"));
  EXPECT_THAT(outcome.out, HasSubstr("The scale confirmed it: live"));
  EXPECT_TRUE(sim.stop());
  std::ifstream record(folder.file("record.jsonl"));
  std::vector<nlohmann::json> received;
  for (std::string line; std::getline(record, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.contains("received")) received.push_back(event);
  }
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["command"], "pretare") << received[0].dump();
}

}  // namespace
}  // namespace pondrix::cli::test
