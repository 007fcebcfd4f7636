// What a technician connecting a scale sees, against pondrix-sim playing
// each fault: the raw line (monitor --raw), the monitor's word on what the
// line carries, detect finding the port and baud rate, and a busy port
// named with its holder.
#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/port_holder.h"
#include "cli_run.h"
#include "support/scale_side.h"

namespace pondrix::cli::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Opening the port purges what waits in it: the scale side keeps sending
// until the tool is done, as a scale streams.
class StreamingScale {
 public:
  explicit StreamingScale(std::string bytes)
      : line_(pondrix::test::openScaleSide()), bytes_(std::move(bytes)) {
    thread_ = std::thread([this] {
      while (!done_) {
        line_->send(bytes_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~StreamingScale() {
    done_ = true;
    thread_.join();
  }
  StreamingScale(const StreamingScale&) = delete;
  StreamingScale& operator=(const StreamingScale&) = delete;

  std::string device() const { return line_->libraryDevice(); }

 private:
  std::unique_ptr<pondrix::test::ScaleSide> line_;
  std::string bytes_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The commands the sim says it took, in order.
std::vector<std::string> recordedCommands(const std::string& record) {
  std::vector<std::string> commands;
  std::ifstream lines(record);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.contains("command")) commands.push_back(event["command"]);
  }
  return commands;
}

// Each kind of line, classified by the library's decoder, with its bytes
// shown escaped as they arrived.
TEST(CliRaw, ShowsEveryReadAndWhatEachLineIs) {
  const std::string settings = "L" + std::string(64, '-') + "\r\n";
  const std::string stream = "=+   0.00    12.50kg   G S   \r\n" + settings + "CNT:1234567\r\n" +
                             "ST,GS,+00012.50kg\r\n" + "\xFF\xFE\x80\x01\r\n" + std::string(300, 'x') +
                             "\r\n";
  const StreamingScale scale(stream);
  const TempDir folder;
  const Outcome outcome = pondrix(folder, {"monitor", "--raw", scale.device(), "--duration", "1"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  const struct {
    const char* bytes;
    const char* kind;
  } rows[] = {
      {"=+   0.00    12.50kg   G S   \\r\\n", "= weight line"},
      {"CNT:1234567\\r\\n", "= identification reply"},
      {"L----", "= settings reply"},
      {"ST,GS,+00012.50kg\\r\\n", "= undecodable"},
      {"\\xFF\\xFE\\x80\\x01\\r\\n", "= undecodable"},
      {"xxxxxxxxxx", "= overlong"},
  };
  for (const auto& row : rows) {
    EXPECT_THAT(outcome.out, HasSubstr(row.bytes)) << outcome.out;
    EXPECT_THAT(outcome.out, HasSubstr(row.kind)) << row.kind;
  }
  EXPECT_THAT(outcome.err, HasSubstr("weight line: "));
}

TEST(CliRaw, HexShowsTheBytesAndTheWrongBaudRateShowsNoLine) {
  const TempDir folder;
  Sim sim({"--scale-baud", "19200", "--rate", "20", "--seed", "4"});
  const Outcome right =
      pondrix(folder, {"monitor", "--hex", sim.device(), "-b", "19200", "--duration", "0.6"});
  EXPECT_EQ(right.exitCode, 0) << right.err;
  EXPECT_THAT(right.out, HasSubstr("3D 2B 20 20 20 30 2E 30 30"));  // "=+   0.00"
  EXPECT_THAT(right.out, HasSubstr("= weight line"));
  const Outcome wrong = pondrix(folder, {"monitor", "--raw", sim.device(), "--duration", "0.6"});
  EXPECT_EQ(wrong.exitCode, 0) << wrong.err;
  EXPECT_THAT(wrong.out, HasSubstr("\\x00"));
  EXPECT_THAT(wrong.out, Not(HasSubstr("= weight line")));
}

// Within a second, before any reading, the monitor says what the line
// carries; each fault is one the sim plays.
TEST(CliMonitor, SaysWithinASecondWhatTheLineCarries) {
  const struct {
    std::vector<std::string> sim;
    const char* said;
  } cases[] = {
      {{"--crossed"}, "waiting for the scale (no line yet): nothing arrived yet; check the cable"},
      {{"--scale-baud", "19200"}, " bytes but no CR LF line; wrong baud rate or framing?"},
      {{"--format", "other"},
       " lines that do not decode; another output format on the scale? (last: \"ST,GS,+"},
      {{"--format", "other"}, "kg\\x0D\"), likely protocol indicator ("},
      {{"--load", "steady:3"}, "net      3.00 kg"},
  };
  for (const auto& c : cases) {
    const TempDir folder;
    Sim sim(c.sim);
    const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--duration", "1", "--timeout", "5"}));
    EXPECT_THAT(outcome.out, HasSubstr(c.said)) << c.sim[0] << "\n" << outcome.out << outcome.err;
  }
}

// One run over every case: each port's line says what it found.
TEST(CliDetect, FindsEachScalesBaudRateAndSaysWhyOthersGaveNone) {
  const TempDir folder;
  Sim at19200({"--scale-baud", "19200", "--load", "steady:7.25", "--seed", "1"});
  Sim at1200({"--scale-baud", "1200", "--rate", "4", "--load", "steady:2", "--seed", "2"});
  Sim crossed({"--crossed"});
  Sim other({"--format", "other"});  // another family's continuous line
  const StreamingScale unknown("hello scale\r\n");
  Sim busy({});
  const FlockHolder holder(busy.device());
  const Outcome outcome =
      pondrix(folder, {"detect", at19200.device(), at1200.device(), crossed.device(), other.device(),
                       unknown.device(), busy.device(), folder.file("absent")});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<std::string> said = lines(outcome.out);
  ASSERT_EQ(said.size(), 7u) << outcome.out;
  EXPECT_THAT(said[0], HasSubstr(at19200.device() + ": a scale at 19200 baud, 8N1, reading 7.25 kg"));
  EXPECT_THAT(said[1], HasSubstr(at1200.device() + ": a scale at 1200 baud, 8N1, reading 2.00 kg"));
  EXPECT_THAT(said[2], AllOf(HasSubstr(crossed.device() + ": nothing arrived"), HasSubstr("crossed")));
  EXPECT_THAT(said[3], AllOf(HasSubstr(other.device() + ": a scale at 9600 baud, 8N1, "),
                             HasSubstr("protocol indicator (")));
  EXPECT_THAT(said[4], AllOf(HasSubstr(unknown.device() + ": lines at 9600 baud that do not decode"),
                             HasSubstr("check the scale's output format")));
  EXPECT_EQ(said[5], busy.device() + " is busy: cli_wire_test (pid " + std::to_string(getpid()) +
                         ") has it open; close that program or choose another port.");
  EXPECT_EQ(said[6], "No such device: " + folder.file("absent") + ".");
}

TEST(CliDetect, JsonNamesRateFramingAndReadingAndNothingIsSentUnlessAsked) {
  const TempDir folder;
  const std::string record = folder.file("record.jsonl");
  Sim sim({"--scale-baud", "38400", "--load", "steady:1.5", "--record", record});
  const Outcome quiet = pondrix(folder, {"detect", "--json", sim.device()});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  const nlohmann::json found = nlohmann::json::parse(quiet.out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["device"], sim.device());
  EXPECT_EQ(found[0]["found"], true);
  EXPECT_EQ(found[0]["baud"], 38400);
  EXPECT_EQ(found[0]["framing"], "8N1");
  EXPECT_EQ(found[0]["reading"]["net_text"], "1.50");
  EXPECT_EQ(found[0]["reading"]["unit"], "kg");
  EXPECT_GT(found[0]["seconds"].get<double>(), 0.0);

  const Outcome asking = pondrix(folder, {"detect", "--identify", "--baud", "38400", sim.device()});
  EXPECT_EQ(asking.exitCode, 0) << asking.err;
  ASSERT_TRUE(sim.stop());
  const std::vector<std::string> commands = recordedCommands(record);
  EXPECT_THAT(commands, Contains("id"));
  EXPECT_THAT(commands, ::testing::Each("id"));  // and nothing before --identify
}

// Without a lock the holder is found among the processes with the device
// open: the sim keeps its pty's host end open, the test process is left out.
TEST(PortHolder, NamesTheLockHolderElseTheProcessesWithTheDeviceOpen) {
  Sim sim({"--crossed"});
  EXPECT_THAT(portHolder(sim.device()).value_or(""), ::testing::MatchesRegex("pondrix-sim \\(pid [0-9]+\\)"));
  {
    const FlockHolder holder(sim.device());
    EXPECT_EQ(portHolder(sim.device()), "cli_wire_test (pid " + std::to_string(getpid()) + ")");
  }
  const TempDir folder;
  EXPECT_EQ(portHolder(folder.file("absent")), std::nullopt);
}

// The sim keeps the host's end open beside its master: it is the line, not
// another program using it; a port under an flock is left to the open,
// which reports it busy itself.
TEST(PortUser, LeavesOutThePseudoTerminalsFarEndAndAPortUnderAnFlock) {
  Sim sim({"--crossed"});
  EXPECT_EQ(portUser(sim.device()), std::nullopt);
  const FlockHolder holder(sim.device());
  EXPECT_EQ(portUser(sim.device()), std::nullopt);
  EXPECT_TRUE(portHolder(sim.device()).has_value());
}

TEST(CliDetect, SaysWhenNoScaleWasFound) {
  const TempDir folder;
  Sim crossed({"--crossed"});
  const Outcome outcome = pondrix(folder, {"detect", crossed.device()});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_THAT(outcome.err, HasSubstr("pondrix: No scale found; the lines above say what each port showed."));
  const Outcome bad = pondrix(folder, {"detect", "--baud", "fast", crossed.device()});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_THAT(bad.err, HasSubstr("Baud rate must be a whole number such as 9600, not 'fast'."));
}

// A reply to the identification request proves the rate, not that the
// scale's weights can be read: only a weight line that decodes is found.
// The request holds bytes that act on other families' scales, so it goes
// only where the compatibility format was heard.
TEST(CliDetect, IdentifyAsksOnlyWhereTheCompatibilityFormatWasHeard) {
  Sim streaming({"--load", "steady:2"});
  const StreamingScale answering("CNT:7654321\r\n");  // replies, no weights
  const StreamingScale unknown("hello scale\r\n");    // lines of no family
  const struct {
    const char* what;
    std::string device;
    int exitCode;
    std::string outcome;
    std::vector<std::string> said;
    bool identified;
  } cases[] = {
      {"a scale",
       streaming.device(),
       0,
       "found",
       {": a scale at 9600 baud, 8N1, reading 2.00 kg, ", ", identification 1234567 ("},
       true},
      {"replies only",
       answering.device(),
       1,
       "answers-only",
       {": answers at 9600 baud, 8N1 (identification 7654321) but sends no weight line",
        "; set the scale to send continuously."},
       true},
      {"lines of no family",
       unknown.device(),
       1,
       "undecodable",
       {": lines at 9600 baud that do not decode (last: \"hello scale\\x0D\")",
        "check the scale's output format."},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir folder;
    const Outcome text = pondrix(folder, {"detect", "--identify", "--listen", "0.4", c.device});
    EXPECT_EQ(text.exitCode, c.exitCode) << text.err;
    const std::vector<std::string> said = lines(text.out);
    ASSERT_EQ(said.size(), 1u) << text.out;
    for (const std::string& part : c.said) EXPECT_THAT(said[0], HasSubstr(part));
    if (c.exitCode != 0) {
      EXPECT_THAT(said[0], Not(HasSubstr("a scale at")));
    }

    const Outcome json = pondrix(folder, {"detect", "--identify", "--json", "--listen", "0.4", c.device});
    EXPECT_EQ(json.exitCode, c.exitCode) << json.err;
    const nlohmann::json found = nlohmann::json::parse(json.out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["found"], c.exitCode == 0);
    EXPECT_EQ(found[0]["outcome"], c.outcome);
    EXPECT_EQ(found[0]["baud"], 9600);
    EXPECT_EQ(found[0].contains("identification"), c.identified);
  }
}

// Lines of another format never draw the request, at any setting.
TEST(CliDetect, IdentifySendsTheRequestToNoOtherFormat) {
  const TempDir folder;
  const std::string record = folder.file("record.jsonl");
  Sim other({"--format", "other", "--record", record});
  const Outcome outcome = pondrix(folder, {"detect", "--identify", "--listen", "0.4", other.device()});
  EXPECT_THAT(outcome.out, AllOf(HasSubstr(other.device() + ": "), Not(HasSubstr("identification"))))
      << outcome.out << outcome.err;
  ASSERT_TRUE(other.stop());
  EXPECT_THAT(recordedCommands(record), Not(Contains("id")));
}

// A converter sets the serial side's rate; detect names none of its own.
TEST(CliDetect, BehindAConverterClaimsNoBaudRate) {
  Sim scale({"--tcp", "127.0.0.1:0", "--load", "steady:7"});
  Sim other({"--tcp", "127.0.0.1:0", "--format", "other"});
  const struct {
    const char* what;
    std::string device;
    int exitCode;
    std::string said;
  } cases[] = {
      {"a scale", scale.device(), 0,
       ": a scale behind the converter (which sets the baud rate), reading 7.00 kg"},
      {"another family", other.device(), 0,
       ": a scale behind the converter (which sets the baud rate), reading 0.00 kg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir folder;
    const Outcome text = pondrix(folder, {"detect", c.device});
    EXPECT_EQ(text.exitCode, c.exitCode) << text.err;
    EXPECT_THAT(text.out,
                AllOf(HasSubstr(c.device + c.said), Not(HasSubstr("baud,")), Not(HasSubstr("9600"))));
    EXPECT_THAT(text.err, AllOf(HasSubstr("Listening to 1 converter"), Not(HasSubstr("baud rates"))));

    const Outcome json = pondrix(folder, {"detect", "--json", c.device});
    const nlohmann::json found = nlohmann::json::parse(json.out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["converter"], true);
    EXPECT_FALSE(found[0].contains("baud"));
    EXPECT_FALSE(found[0].contains("framing"));
    EXPECT_TRUE(found[0]["bauds_tried"].empty());
  }
}

}  // namespace
}  // namespace pondrix::cli::test
