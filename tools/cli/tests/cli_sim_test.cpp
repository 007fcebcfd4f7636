// The built pondrix run as a user runs it, against pondrix-sim: each
// command reaches the scale (the sim's record says what arrived), readings
// come back as text and as JSON, and every mistake a user can make ends in
// one sentence and a non-zero exit instead of a hang.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "cli_run.h"
#include "pondrix.h"
#include "pondrix_session.h"
#include "sim/tests/sim_process.h"
#include "support/child_run.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/tcp_scale_side.h"
#include "support/temp_dir.h"

namespace pondrix::cli::test {
namespace {

using Outcome = pondrix::test::ChildOutcome;
using Sim = sim::test::RunningSim;
using pondrix::test::run;
using pondrix::test::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
#include "pondrix_session.h"
#include "sim/tests/sim_process.h"
#include "support/child_run.h"
#include "support/scale_lines.h"

// Reads one JSON event per line and keeps those with a "received" key, in file order. A file that
// cannot be opened gives an empty list, just as a record without commands does, so tests that
// expect a command check for a non-empty list or a size first. A line that is not JSON makes parse
// throw, which fails the test.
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
  // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
  // that returns one. The record is therefore read even when the stop failed.
  EXPECT_TRUE(sim.stop());
  return commandsReceived(recordFile);
}

// Runs each command against a sim of its own, so the record holds that command alone and no
// earlier command has changed the scale's tare or zero. It checks both ends: what the tool printed
// and what the sim wrote down.
TEST(CliCommands, EachCommandReachesTheScaleAndIsReported) {
  // Loads the scale acts on: Z4 zeroes only near zero.
  const struct {
    // The full command line except the device, which on() appends at run time, because the sim's
    // device name is known only once it runs. The first word also names the case in failure
    // messages.
    std::vector<std::string> arguments;
    const char* load;
    const char* output;
    const char* command;
    bool confirmed;  // the reading shows the effect
  } cases[] = {
      {{"zero"}, "steady:0.3", "Zero (Z4) sent to", "zero", true},
      {{"force-zero"}, "steady:5", "Force zero (Z5) sent to", "force-zero", true},
      {{"tare"}, "steady:5", "Tare (T3) sent to", "tare", true},
      {{"pretare", "1.5"}, "steady:5", "Preset tare 1.50 sent to", "pretare", true},
      {{"calibrate", "5", "--yes"}, "steady:5", "Calibration 5.00 sent to", "calibrate", true},
      {{"zero-point"}, "steady:5", "Zero point (JCAL0:) sent to", "zero-point", true},
      {{"settings"}, "steady:5", "Settings from ", "settings", false},
      {{"id"}, "steady:5", "Identification code: 7654321", "id", false},
  };
  for (const auto& entry : cases) {
    const std::string name = entry.arguments.front();
    // Declared before the sim and so destroyed after it: the folder object outlives the sim that
    // writes its record there. The other tests with a record keep the same order.
    const TempDir folder;
    Sim sim({"--load", entry.load, "--id", "7654321", "--record", folder.file("record.jsonl")});
    const Outcome outcome = pondrix(folder, on(sim, entry.arguments));
    EXPECT_TRUE(outcome.finished) << name;
    EXPECT_EQ(outcome.exitCode, 0) << name << ": " << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr(entry.output)) << name;
    // Comparing the two booleans checks both directions: the first six cases must print the
    // confirmation, and settings and id, which change nothing on the scale, must not.
    EXPECT_EQ(outcome.out.find("The scale confirmed it: live") != std::string::npos, entry.confirmed)
        << name << ": " << outcome.out;
    // Nothing at all may be on stderr here, not even the "Opened" line that the monitor prints.
    EXPECT_EQ(outcome.err, "") << name;
    const std::vector<nlohmann::json> received = stopAndReadRecord(sim, folder.file("record.jsonl"));
    ASSERT_FALSE(received.empty()) << name;
    // Compares the first command that arrived. ASSERT_FALSE above guards front(), which is
    // undefined on an empty vector.
    EXPECT_EQ(received.front()["command"], entry.command) << name;
  }
}

// A command the scale ignores is not reported as done.
TEST(CliCommands, SaysWhenTheScaleDidNotAct) {
  // A steady load of 5 is too far from zero for Z4, so the sim receives the command and refuses
  // it. The tool must report both halves: the command was sent (stdout) and it had no effect
  // (stderr, exit code 1).
  const TempDir folder;
  Sim sim({"--load", "steady:5", "--record", folder.file("record.jsonl")});
  const Outcome outcome = pondrix(folder, on(sim, {"zero"}));
  // An ASSERT that fails inside this helper leaves only the helper, so the checks below still run
  // and report.
  expectOneSentenceFailure(outcome, "The scale did not confirm the zero within 2 s;");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_THAT(outcome.out, HasSubstr("Zero (Z4) sent to"));
  const std::vector<nlohmann::json> received = stopAndReadRecord(sim, folder.file("record.jsonl"));
  // A refused command is still recorded, with "accepted" false. The size of 1 also shows that the
  // tool did not repeat the zero while it waited for a confirmation.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0]["accepted"].get<bool>()) << received[0].dump();
}

// A flag that was already set confirms nothing, and a tare the key clears
// is the tare key working.
TEST(CliCommands, ConfirmsOnlyTheCommandsOwnEffect) {
  // All three scales start with a tare of 2, so the tare flag is set before the command is sent.
  // 3.5 exceeds the capacity of 3 and must fail although the flag is on. The tare key on an empty
  // scale clears the tare, and that counts as success. A preset of 1.5 replaces the 2 and succeeds
  // with the flag on before and after, so the flag alone cannot decide the result.
  const struct {
    std::vector<std::string> sim;
    std::vector<std::string> arguments;
    int exitCode;
    // A part of the output to look for, on either stream: the failure sentence goes to stderr and
    // the confirmation to stdout, which is why the two are joined before the search.
    const char* said;
  } cases[] = {
      {{"--load", "steady:2.5", "--tare-start", "2", "--capacity", "3"},
       {"pretare", "3.5"},
       1,
       "The scale did not confirm the preset tare within 2 s;"},
      {{"--load", "steady:0", "--tare-start", "2"}, {"tare"}, 0, "The scale confirmed it: live"},
      {{"--load", "steady:2.5", "--tare-start", "2"}, {"pretare", "1.5"}, 0, "tare 1.50"},
  };
  for (const auto& c : cases) {
    const TempDir folder;
    Sim sim(c.sim);
    const Outcome outcome = pondrix(folder, on(sim, c.arguments));
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments.front() << ": " << outcome.out << outcome.err;
    EXPECT_THAT(outcome.out + outcome.err, HasSubstr(c.said)) << c.arguments.front();
  }
}

// Starts the sim with 3 decimals so that the value can be recognised twice: in the heading of the
// settings and in the numbered field that carries it.
TEST(CliCommands, SettingsShowWhatTheScaleSent) {
  const TempDir folder;
  Sim sim({"--load", "steady:5", "--decimals", "3"});
  const Outcome outcome = pondrix(folder, on(sim, {"settings"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("(decimals 3):"));
  // Numbered from 1, as docs/wire-format.md numbers them: field 1 holds the decimals.
  EXPECT_THAT(outcome.out, HasSubstr("  field  1  3\n"));
  // Field numbers are right-aligned to two characters: "field 17" has one space where "field  1"
  // has two. The check below uses the two-space form because a list counted from 0 would start
  // with "field  0".
  EXPECT_THAT(outcome.out, HasSubstr("  field 17  "));
  EXPECT_THAT(outcome.out, Not(HasSubstr("  field  0")));
}

// Leaves out --yes and expects the tool to stop before it sends: exit code 2, which these tests
// expect for a mistake on the command line, and a record without any command.
TEST(CliCommands, CalibrateChangesNothingWithoutYes) {
  const TempDir folder;
  Sim sim({"--load", "steady:5", "--record", folder.file("record.jsonl")});
  const Outcome outcome = pondrix(folder, on(sim, {"calibrate", "5"}));
  expectOneSentenceFailure(outcome,
                           "calibrate changes the scale's span; add --yes to confirm (nothing was sent).");
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_TRUE(stopAndReadRecord(sim, folder.file("record.jsonl")).empty());
}

// The tool has to learn the scale's decimals before it can write the value. 1.5 on a scale with 3
// decimals travels as 1.500, and 10 on a scale with 1 decimal as 10.0. The trailing zeros are part
// of what is checked.
TEST(CliCommands, ValueCommandsSendTheValueWithTheScalesDecimals) {
  const struct {
    std::vector<std::string> arguments;
    const char* decimals;
    double sent;
    const char* text;  // the value as it travels, at the scale's decimals
  } cases[] = {
      {{"pretare", "2.25"}, "2", 2.25, ":2.25#\r\n"},
      {{"pretare", "1.5"}, "3", 1.5, ":1.500#\r\n"},
      {{"calibrate", "10", "--yes"}, "1", 10.0, ":10.0#\r\n"},
  };
  for (const auto& entry : cases) {
    const TempDir folder;
    Sim sim({"--load", "steady:4", "--decimals", entry.decimals, "--record", folder.file("record.jsonl")});
    const Outcome outcome = pondrix(folder, on(sim, entry.arguments));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<nlohmann::json> received = stopAndReadRecord(sim, folder.file("record.jsonl"));
    // Exactly one command may arrive: whatever the tool does to find out the decimals must not
    // show up in the record as a command.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["command"], entry.arguments[0]);
    // The value is checked twice: here as the number in the sim's record, and below as the text on
    // the line. Only the text shows a wrong number of decimals, since 1.5 and 1.500 are the same
    // number.
    EXPECT_DOUBLE_EQ(received[0]["value"].get<double>(), entry.sent);
    // Compares only the end, from the colon on, because the text before it differs between pretare
    // and calibrate.
    EXPECT_THAT(received[0]["received"].get<std::string>(), EndsWith(entry.text));
    EXPECT_TRUE(received[0]["accepted"].get<bool>()) << received[0].dump();
  }
}

// Sets load, decimals and unit on the sim and expects them back in the JSON fields. net_text keeps
// the scale's decimals ("12.50") while net is a plain number (12.5), so both forms are checked.
TEST(CliMonitor, OnceAsJsonParsesBackToTheSimulatedLoad) {
  const TempDir folder;
  Sim sim({"--load", "steady:12.5", "--decimals", "2", "--unit", "kg"});
  const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--once", "--json"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<std::string> objects = lines(outcome.out);
  // One line of output is one JSON object, and --once must print exactly one.
  ASSERT_EQ(objects.size(), 1u) << outcome.out;
  const nlohmann::json reading = nlohmann::json::parse(objects[0]);
  EXPECT_EQ(reading["net_text"], "12.50");
  EXPECT_DOUBLE_EQ(reading["net"].get<double>(), 12.5);
  EXPECT_EQ(reading["unit"], "kg");
  EXPECT_EQ(reading["tare_text"], "0.00");
  EXPECT_DOUBLE_EQ(reading["tare"].get<double>(), 0.0);
  EXPECT_EQ(reading["decimals"], 2);
  EXPECT_EQ(reading["tared"], false);
  EXPECT_EQ(reading["under_range"], false);
  EXPECT_EQ(reading["over_range"], false);
  EXPECT_EQ(reading["state"], "live");
  // The sequence number and the age depend on timing, so only their lower bounds are fixed.
  EXPECT_GE(reading["sequence"].get<int>(), 1);
  EXPECT_GE(reading["age_ms"].get<int>(), 0);
  // regex_match must cover the whole string, so the time has to have exactly three digits of
  // milliseconds and end in Z, with nothing before or after.
  EXPECT_TRUE(
      std::regex_match(reading["time"].get<std::string>(),
                       std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z)")))
      << reading["time"];
  // An exact match: the start-up line is all that a successful run writes to stderr. No --baud is
  // given, so this also fixes the default of 9600 baud.
  EXPECT_EQ(outcome.err, "Opened " + sim.device() + " at 9600 baud, 8N1.\n");
}

TEST(CliMonitor, DurationAsJsonGivesSeveralReadings) {
  const TempDir folder;
  Sim sim({"--load", "steady:3.75", "--decimals", "3"});
  const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--duration", "2", "--json"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<std::string> objects = lines(outcome.out);
  // Only a lower bound: the number of readings in 2 s depends on how fast the tool starts and on
  // the refresh interval. The loop below would pass on an empty list, so this check also makes
  // sure there is something to loop over.
  EXPECT_GE(objects.size(), 3u) << outcome.out;
  for (const std::string& object : objects) {
    const nlohmann::json reading = nlohmann::json::parse(object);
    EXPECT_EQ(reading["net_text"], "3.750");
    EXPECT_EQ(reading["decimals"], 3);
    EXPECT_EQ(reading["state"], "live");
  }
}

// The captured stdout is not a terminal, so the live view must print whole lines and never use a
// carriage return to redraw one in place.
TEST(CliMonitor, TextToAPipeIsOnePlainLinePerRefresh) {
  const TempDir folder;
  // A load of 2 with a tare of 0.5 gives a net of 1.5, so the three values differ and a mix-up of
  // net, tare and load shows in the line checked below.
  Sim sim({"--load", "steady:2", "--decimals", "1", "--tare-start", "0.5"});
  const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--duration", "1.5"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
  const std::vector<std::string> shown = lines(outcome.out);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_THAT(shown.back(), HasSubstr("net       1.5 kg  tare       0.5  point 1  flags: tare"));
}

// With a capacity of 30, a load of 40 is over the range and -5 is under it. The text field then
// carries the mark, and the number must be null, so that a script cannot take the mark for a
// weight of 0.
TEST(CliMonitor, OutOfRangeShowsTheLibrarysMarks) {
  const struct {
    const char* load;
    const char* net;
    const char* flag;
  } cases[] = {{"steady:40", "--OL--", "over_range"}, {"steady:-5", "--UL--", "under_range"}};
  for (const auto& entry : cases) {
    const TempDir folder;
    Sim sim({"--load", entry.load, "--capacity", "30"});
    const Outcome outcome = pondrix(folder, on(sim, {"monitor", "--once", "--json"}));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Parses the whole output at once: a second object after the first would make parse throw, so
    // this also checks that only one reading was printed.
    const nlohmann::json reading = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(reading["net_text"], entry.net);
    EXPECT_TRUE(reading["net"].is_null());
    EXPECT_EQ(reading[entry.flag], true);
  }
}

// A line that carries something, but no weight line, says what it carries.
TEST(CliErrors, NoWeightSaysWhetherTheLineWasSilentGarbledOrAnotherFormat) {
  // The three cases differ in how far the bytes get: none arrive, forty arrive without any CR LF,
  // or a complete line arrives in another format. In the last one the tool shows the line with its
  // CR written out as the four characters \x0D, hence the doubled backslash in the expected text.
  const struct {
    std::string bytes;
    const char* said;
  } cases[] = {
      {"", "since it opened: check the cable, that the scale is on, and that it sends continuously"},
      {std::string(40, '\xF0'),
       "since it opened but no line ended in CR LF, likely a wrong baud rate or framing"},
      {"ST,GS,+0012.34kg\r\n", "since it opened, none a weight line (last \"ST,GS,+0012.34kg\\x0D\")"},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<pondrix::test::ScaleSide> line = pondrix::test::openScaleSide();
    const TempDir folder;
    // Opening the port purges what waits in it: keep sending until the tool
    // is done, as a scale streams.
    std::atomic<bool> done{false};
    // The thread captures line, done and the case by reference, so it has to be joined before this
    // pass of the loop ends. For the empty case its loop stops at once, and the line stays silent.
    std::thread scale([&] {
      while (!done && !c.bytes.empty()) {
        line->send(c.bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    // The device is given as a plain argument after the options, so on() is not used. In 1.5 s the
    // thread sends about 15 times.
    const Outcome outcome = pondrix(folder, {"monitor", "--once", "--timeout", "1.5", line->libraryDevice()});
    // Must come before join(): the thread leaves its loop only when it sees this flag, so the
    // other order would wait forever.
    done = true;
    scale.join();
    expectOneSentenceFailure(outcome, c.said);
  }
}

TEST(CliErrors, UserMistakesEndInOneSentence) {
  // Nobody writes to this line: a device that opens fine and never speaks.
  const std::unique_ptr<pondrix::test::ScaleSide> line = pondrix::test::openScaleSide();
  const std::string silent = line->libraryDevice();
  const struct {
    std::vector<std::string> arguments;
    // A part of the expected sentence, not all of it: the helper searches for it after the
    // "pondrix: " prefix. It is a std::string because some rows insert the device name, which is
    // known only at run time.
    std::string sentence;
    // 2 is for a command line that cannot be right whatever is connected; 1 is for a correct
    // command that failed on the device, such as one that is missing, silent or refuses the baud
    // rate. Scripts can tell the two apart, so a new row needs the right one.
    int exitCode;
  } cases[] = {
      {{"monitor", "--once", "--device", "/dev/pondrix-no-such-device"},
       "No such device: /dev/pondrix-no-such-device.",
       1},
      {{"tare", "--device", "/dev/pondrix-no-such-device"},
       "No such device: /dev/pondrix-no-such-device.",
       1},
      {{"monitor", "--once", "--device", silent, "--baud", "fast"},
       "Baud rate must be a whole number such as 9600, not 'fast'.",
       2},
      {{"monitor", "--once", "--device", silent, "--baud", "12345"},
       silent + " does not accept 12345 baud; use a standard rate such as 9600.",
       1},
      {{"pretare", "abc", "--device", silent},
       "'abc' is not a number; give digits with a point, e.g. 1.5.",
       2},
      {{"calibrate", "1.5kg", "--device", silent},
       "'1.5kg' is not a number; give digits with a point, e.g. 1.5.",
       2},
      {{"pretare", "-1", "--device", silent}, "A preset tare must be 0 or more. Nothing was sent.", 2},
      {{"calibrate", "0", "--yes", "--device", silent},
       "The calibration weight must be more than 0. Nothing was sent.",
       2},
      {{"monitor", "--once", "--port", "x1"}, "Port must be a number of 1 or more, not 'x1'.", 2},
      {{"monitor", "--once"},
       "Give the scale's device (e.g. /dev/ttyUSB0, COM3 or tcp://host:port) or --port N.",
       2},
      {{"monitor", "--once", "--device", "/dev/null"}, "/dev/null is not a serial device.", 1},
      {{"monitor", "--once", "--timeout", "1", "--device", silent}, "No reading from " + silent, 1},
      {{"id", "--timeout", "1", "--device", silent}, "No identification reply from " + silent, 1},
      {{"pretare", "1", "--timeout", "1", "--device", silent},
       "within 1 s, so nothing was sent. Nothing has arrived from " + silent +
           " since it opened: check the cable",
       1},
      {{"tare", "--timeout", "1", "--device", silent},
       "within 1 s, so nothing was sent. Nothing has arrived from " + silent +
           " since it opened: check the cable",
       1},
      {{"weight"}, "Unknown command 'weight' (see pondrix --help).", 2},
      {{"weigh"}, "Give the scale's device (e.g. /dev/ttyUSB0, COM3 or tcp://host:port) or --port N.", 2},
      {{"monitor", "--once", "--port", "1", "--device", "/dev/null"},
       "Give the scale once: a device or --port N, not both.",
       2},
      {{"monitor", "--once", "/dev/null", "-d", "/dev/null"},
       "Give the scale once: a device or --port N, not both.",
       2},
      {{"monitor", "--once", "--duration", "3", silent},
       "--once prints one reading and --duration keeps a live view running; give one of them.",
       2},
      {{"monitor", "--stable", "--duration", "3", silent},
       "--stable prints one reading and --duration keeps a live view running; give one of them.",
       2},
      {{"monitor", "--raw", "--once", silent},
       "--raw shows the bytes as they come; it goes with --hex and --duration, not with --once, --stable or "
       "--json.",
       2},
      {{"monitor", "--bogus", silent}, "(see pondrix monitor --help).", 2},
      {{"tare", silent, "extra"}, "(see pondrix tare --help).", 2},
      // A malformed or unknown device name is a command-line mistake; a
      // well-formed one that cannot be reached is not.
      {{"monitor", "--once", "udp://127.0.0.1:1"},
       "'udp://127.0.0.1:1' is not a device this tool can open; give a serial device, COMn or "
       "tcp://host:port.",
       2},
      {{"monitor", "foo://bar"},
       "'foo://bar' is not a device this tool can open; give a serial device, COMn or tcp://host:port.",
       2},
      {{"monitor", "--once", "tcp://127.0.0.1"},
       "'tcp://127.0.0.1' is not a valid address; write it as tcp://host:port.",
       2},
      {{"monitor", "tcp://nohost"}, "'tcp://nohost' is not a valid address; write it as tcp://host:port.", 2},
      {{"monitor", "tcp://127.0.0.1:70000"},
       "'tcp://127.0.0.1:70000' is not a valid address; write it as tcp://host:port.",
       2},
      {{"tare", "tcp://127.0.0.1:1"}, "Nothing answers at tcp://127.0.0.1:1", 1},
      {{"monitor", "--stable", "--timeout", "1", silent},
       "No reading from " + silent + " within 1 s. Nothing has arrived from " + silent + " since it opened:",
       1},
      {{"monitor", "--duration", "30", "--timeout", "1", "--json", silent},
       "No reading from " + silent + " within 1",
       1},
  };
  for (const auto& entry : cases) {
    const TempDir folder;
    const Outcome outcome = pondrix(folder, entry.arguments);
    // The checks in the helper report the helper's own place in cli_run.h. This trace adds the
    // command and the expected sentence, so a failure can be matched to its row.
    SCOPED_TRACE(entry.arguments.front() + " " + entry.sentence);
    expectOneSentenceFailure(outcome, entry.sentence);
    EXPECT_EQ(outcome.exitCode, entry.exitCode);
  }
}

// 123456 at 3 decimals becomes "123456.000": six digits, the point and three decimals make 10
// characters, one more than the field holds. The tool must refuse it and not cut it short, and the
// record must stay empty.
TEST(CliErrors, ValueTooLongForTheFieldIsNotSent) {
  const TempDir folder;
  Sim sim({"--load", "steady:1", "--decimals", "3", "--record", folder.file("record.jsonl")});
  expectOneSentenceFailure(
      pondrix(folder, on(sim, {"pretare", "123456"})),
      "The value does not fit the scale's 9-character field at 3 decimals; give a smaller value.");
  EXPECT_TRUE(stopAndReadRecord(sim, folder.file("record.jsonl")).empty());
}

// A connection held through the library itself must read as busy too.
class LibraryHolder {
 public:
  // OpenDevice returns 1 on success. When the constructor throws, the destructor does not run, so
  // CloseScale is called only for a connection that was opened.
  explicit LibraryHolder(const std::string& device) {
    if (OpenDevice(device.c_str(), 9600) != 1) throw std::runtime_error("could not open " + device);
  }
  // CloseScale takes no device, so it cannot tell two connections apart: keep at most one holder
  // alive at a time. Copying is deleted because a copy would close the connection a second time.
  ~LibraryHolder() { CloseScale(); }
  LibraryHolder(const LibraryHolder&) = delete;
  LibraryHolder& operator=(const LibraryHolder&) = delete;
};

// The holder is named from the system's list of locks: here this test.
TEST(CliErrors, BusyDeviceIsReportedAsBusyWithItsHolder) {
  const TempDir folder;
  Sim sim({"--load", "steady:1"});
  // The process name is written out here, so the test binary has to be called cli_sim_test. The
  // pid is this process, because both holders below take the device from within the test.
  const std::string busy = sim.device() + " is busy: cli_sim_test (pid " + std::to_string(getpid()) +
                           ") has it open; close that program or choose another port.";
  {
    // The inner block ends the lock before the next holder starts, which could not open the device
    // otherwise.
    const FlockHolder holder(sim.device());
    expectOneSentenceFailure(pondrix(folder, on(sim, {"monitor", "--once"})), busy);
  }
  {
    // Uses zero where the block above uses monitor: a command that writes to the scale must report
    // a busy device with the same sentence as one that only reads.
    const LibraryHolder holder(sim.device());
    expectOneSentenceFailure(pondrix(folder, on(sim, {"zero"})), busy);
  }
  // Once released, the same device works.
  EXPECT_EQ(pondrix(folder, on(sim, {"monitor", "--once"})).exitCode, 0);
}

// Turns JSON output into one value per line. Any line that is not JSON makes parse throw, so using
// this also checks that stdout holds nothing else. Empty output gives an empty list, so callers
// check the size or use at(0), which throws where [0] would be undefined.
std::vector<nlohmann::json> objects(const std::string& out) {
  std::vector<nlohmann::json> parsed;
  for (const std::string& line : lines(out)) parsed.push_back(nlohmann::json::parse(line));
  return parsed;
}

// States in the order they were reported, each run of one state once.
std::vector<std::string> stateRuns(const std::vector<nlohmann::json>& readings) {
  // Readings of live, live, stale, live become live, stale, live: only neighbours are merged, so a
  // state that comes back is listed again. The test for empty has to come first in the condition,
  // because back() on an empty vector is undefined.
  std::vector<std::string> runs;
  for (const nlohmann::json& reading : readings) {
    const std::string state = reading["state"];
    if (runs.empty() || runs.back() != state) runs.push_back(state);
  }
  return runs;
}

// True when the wanted states occur in this order, with others allowed between them. For runs of
// live, stale, live, disconnected and a wanted live, stale, disconnected, next goes 1, 2, stays at
// 2, then reaches 3, and the result is true. An empty wanted list is always true.
bool inOrder(const std::vector<std::string>& runs, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& state : runs) {
    if (next < wanted.size() && state == wanted[next]) ++next;
  }
  return next == wanted.size();
}

// The scale falls silent (stopped), then hangs up when it resumes: the
// monitor must say so, never go on showing a stable weight.
TEST(CliMonitor, ReportsLiveThenStaleThenDisconnected) {
  const TempDir folder;
  // Through a link that goes with the pty: the freed /dev/pts name may meet
  // another test's scale when the monitor reopens it.
  const std::string link = folder.file("scale");
  // The hang-up is due after 3 s. The sim is frozen from about 1.5 s to 4.5 s, so that moment
  // passes while it cannot act, and the hang-up follows once it continues. Changing one of these
  // times means checking the others, including the monitor's 10 s, which must leave room for the
  // disconnected state.
  Sim sim({"--load", "steady:7", "--hangup-after", "3", "--link", link});
  // Runs the tool on a second thread, because this one has to stop and continue the sim meanwhile.
  // The lambda uses folder and link by reference; both are declared earlier and outlive the
  // future, whose get() waits for the run.
  std::future<Outcome> monitor = std::async(std::launch::async, [&] {
    return pondrix(folder, {"monitor", "--json", "--duration", "10", "--interval", "0.2", "--device", link});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // SIGSTOP freezes the sim without closing its side of the pty: the device is still there but
  // nothing arrives, which is what separates stale from disconnected.
  sim.signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  sim.signal(SIGCONT);
  const Outcome outcome = monitor.get();
  ASSERT_TRUE(outcome.finished);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<nlohmann::json> readings = objects(outcome.out);
  const std::vector<std::string> runs = stateRuns(readings);
  // Looks for the order and not for an exact list, so an extra change of state on a slow machine
  // does not fail the test. The check below still requires that the run ends disconnected.
  EXPECT_TRUE(inOrder(runs, {"live", "stale", "disconnected"})) << outcome.out;
  EXPECT_EQ(runs.back(), "disconnected") << outcome.out;
  std::uint64_t lastLive = 0;
  for (const nlohmann::json& reading : readings) {
    // Holds for every reading in every state: stale and disconnected readings repeat the last
    // weight, so only the state, the stable flag and the age tell a reader that it is old.
    EXPECT_EQ(reading["net_text"], "7.00");
    if (reading["state"] == "live") {
      lastLive = reading["sequence"];
      continue;
    }
    EXPECT_EQ(reading["stable"], false) << reading.dump();
    // A reading that is no longer live may repeat the last live number but must not fall below it,
    // so a reader can use the sequence to see whether anything new came in.
    EXPECT_GE(reading["sequence"].get<std::uint64_t>(), lastLive) << reading.dump();
    if (reading["state"] == "stale") {
      // A reading counts as stale only when the last line is at least one second old.
      EXPECT_GE(reading["age_ms"].get<int>(), 1000) << reading.dump();
    }
  }
}

TEST(CliMonitor, TextSaysStaleAndDisconnected) {
  const TempDir folder;
  // Through a link, as above: the freed /dev/pts name may meet another test's scale.
  const std::string link = folder.file("scale");
  Sim sim({"--load", "steady:7", "--hangup-after", "3", "--link", link});
  std::future<Outcome> monitor = std::async(std::launch::async, [&] {
    return pondrix(folder, {"monitor", "--duration", "10", "--interval", "0.2", "--device", link});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  sim.signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  sim.signal(SIGCONT);
  const Outcome outcome = monitor.get();
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // The newline in the pattern ties "stale" to the start of a line that is not the first one. The
  // line gives the age in seconds and then still shows the last weight.
  EXPECT_TRUE(std::regex_search(outcome.out, std::regex(R"(\nstale [0-9.]+ s +net +7\.00 kg)")))
      << outcome.out;
  EXPECT_THAT(lines(outcome.out).back(), "disconnected: the device is gone; reconnecting");
}

// A steady load settles and yields exactly one reading, with or without --once. The ramp keeps
// moving through the whole 1.5 s, so the tool must give up, say that the weight kept moving, and
// not pass off a moving value as a stable one.
TEST(CliMonitor, StableWaitsForASettledWeightOrFailsAtTheTimeout) {
  const struct {
    const char* load;
    std::vector<std::string> arguments;
    int exitCode;
    const char* said;  // on stderr after the start-up line; "" when it succeeds
  } cases[] = {
      {"steady:4", {"monitor", "--stable", "--json"}, 0, ""},
      {"steady:4", {"monitor", "--once", "--stable", "--json", "--timeout", "5"}, 0, ""},
      {"ramp:1:29:120",
       {"monitor", "--once", "--stable", "--timeout", "1.5"},
       1,
       "within 1.5 s; the weight kept moving (last "},
  };
  for (const auto& entry : cases) {
    const TempDir folder;
    Sim sim({"--load", entry.load});
    const Outcome outcome = pondrix(folder, on(sim, entry.arguments));
    SCOPED_TRACE(entry.load);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, entry.exitCode) << outcome.err;
    if (entry.exitCode != 0) {
      // The sentence is put together here because it contains the device name, which differs from
      // one sim to the next.
      expectOneSentenceFailure(outcome,
                               std::string("No stable weight from ") + sim.device() + " " + entry.said);
      // A script that reads stdout must get nothing at all here, not the last moving weight.
      EXPECT_EQ(outcome.out, "");
      continue;
    }
    const std::vector<nlohmann::json> readings = objects(outcome.out);
    ASSERT_EQ(readings.size(), 1u) << outcome.out;
    EXPECT_EQ(readings[0]["stable"], true);
    EXPECT_EQ(readings[0]["state"], "live");
    EXPECT_EQ(readings[0]["net_text"], "4.00");
  }
}

TEST(CliMonitor, SilentDeviceSaysItIsWaiting) {
  const std::unique_ptr<pondrix::test::ScaleSide> line = pondrix::test::openScaleSide();
  const TempDir folder;
  // The duration of 2 s is shorter than the timeout of 5 s: a live view that ends without having
  // shown a single reading is still a failure.
  const Outcome outcome =
      pondrix(folder, {"monitor", line->libraryDevice(), "--duration", "2", "--timeout", "5"});
  expectOneSentenceFailure(outcome, "No reading from " + line->libraryDevice());
  // In text mode the waiting message belongs to the view and goes to stdout; only the final
  // sentence goes to stderr. The check below makes sure that no weight line was shown while
  // nothing had arrived.
  EXPECT_THAT(outcome.out,
              HasSubstr("waiting for the scale (no line yet): nothing arrived yet; check the cable "
                        "and that the scale is on\n"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("net ")));
}

// jq reads stdout: while the scale is silent nothing but JSON may be there.
TEST(CliMonitor, JsonKeepsStdoutForJsonWhileTheScaleIsSilent) {
  const std::unique_ptr<pondrix::test::ScaleSide> line = pondrix::test::openScaleSide();
  const TempDir folder;
  const Outcome outcome =
      pondrix(folder, {"monitor", line->libraryDevice(), "--json", "--duration", "2", "--timeout", "5"});
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  const std::vector<std::string> said = withoutStartupLine(outcome.err);
  // With --json the waiting message moves to stderr, so two lines are expected there. That is why
  // expectOneSentenceFailure, which accepts exactly one, is not used.
  ASSERT_EQ(said.size(), 2u) << outcome.err;
  EXPECT_THAT(said[0], HasSubstr("waiting for the scale (no line yet)"));
  EXPECT_THAT(said[1], StartsWith("pondrix: No reading from " + line->libraryDevice()));
}

// The tool never calls setlocale, so a decimal-comma environment changes
// nothing: readings and values keep the point.
class DecimalCommaEnvironment {
 public:
  // Changes the environment of the test process itself, which the programs it starts from then on
  // inherit. The 1 replaces a value that is already set. The destructor removes the variable so
  // that later tests do not run under it.
  DecimalCommaEnvironment() { setenv("LC_ALL", "de_DE.UTF-8", 1); }
  ~DecimalCommaEnvironment() { unsetenv("LC_ALL"); }
  DecimalCommaEnvironment(const DecimalCommaEnvironment&) = delete;
  DecimalCommaEnvironment& operator=(const DecimalCommaEnvironment&) = delete;
};

TEST(CliLocale, DecimalCommaEnvironmentKeepsThePoint) {
  const TempDir folder;
  Sim sim({"--load", "steady:12.345", "--decimals", "3", "--record", folder.file("record.jsonl")});
  // Created after the sim, so the sim is already running without this setting and only the pondrix
  // runs below start under it.
  const DecimalCommaEnvironment environment;
  const Outcome monitor = pondrix(folder, on(sim, {"monitor", "--once", "--json"}));
  ASSERT_EQ(monitor.exitCode, 0) << monitor.err;
  const nlohmann::json reading = nlohmann::json::parse(monitor.out);
  EXPECT_EQ(reading["net_text"], "12.345");
  EXPECT_DOUBLE_EQ(reading["net"].get<double>(), 12.345);
  const Outcome pretare = pondrix(folder, on(sim, {"pretare", "1.5"}));
  EXPECT_EQ(pretare.exitCode, 0) << pretare.err;
  EXPECT_THAT(pretare.out, HasSubstr("Preset tare 1.500 sent to"));
  const std::vector<nlohmann::json> received = stopAndReadRecord(sim, folder.file("record.jsonl"));
  // Two runs of the tool but one command: the monitor must not have sent anything, or it would be
  // in the record too.
  ASSERT_EQ(received.size(), 1u);
  // Compares the complete command as it travels. A decimal comma would show here as 1,500.
  EXPECT_EQ(received[0]["received"], "pTARE:1.500#\r\n");
}

// The same reading must come back whether the device stands before or after the options or is
// given with -d or --device. The last two checks expect the short options to fail with the
// sentences that the long ones give.
TEST(CliOptions, DeviceIsPositionalOrAnOptionWithShortForms) {
  const TempDir folder;
  Sim sim({"--load", "steady:2.5"});
  const std::vector<std::vector<std::string>> forms = {
      {"monitor", "--once", "--json", sim.device()},
      {"monitor", sim.device(), "--once", "--json"},
      {"monitor", "--once", "--json", "-d", sim.device(), "-b", "9600"},
      {"monitor", "--once", "--json", "--device", sim.device(), "--baud", "9600"},
  };
  for (const auto& arguments : forms) {
    const Outcome outcome = pondrix(folder, arguments);
    ASSERT_EQ(outcome.exitCode, 0) << arguments[1] << ": " << outcome.err;
    EXPECT_EQ(objects(outcome.out).at(0)["net_text"], "2.50");
  }
  const Outcome tare = pondrix(folder, {"tare", sim.device()});
  EXPECT_EQ(tare.exitCode, 0) << tare.err;
  expectOneSentenceFailure(pondrix(folder, {"monitor", "--once", "-p", "x1"}),
                           "Port must be a number of 1 or more, not 'x1'.");
  expectOneSentenceFailure(pondrix(folder, {"monitor", "--once", "-b", "fast", sim.device()}),
                           "Baud rate must be a whole number such as 9600, not 'fast'.");
}

// The expected version comes from the library linked into this test, so a tool built with another
// version number fails here.
TEST(CliOptions, VersionNamesToolAndLibrary) {
  const TempDir folder;
  const Outcome outcome = pondrix(folder, {"--version"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            std::string("pondrix ") + pondrix_version() + " (library " + pondrix_version() + ")\n");
}

// Every help text starts in one column: no option's name runs into it.
TEST(CliOptions, HelpColumnsAreAligned) {
  const TempDir folder;
  for (const char* command : {"monitor", "calibrate", "tare", "pretare"}) {
    const Outcome outcome = pondrix(folder, {command, "--help"});
    ASSERT_EQ(outcome.exitCode, 0) << command;
    std::size_t column = 0;
    for (const std::string& line : lines(outcome.out)) {
      // Keeps only lines that start with exactly two spaces, which is where an option is listed;
      // headings and lines indented further are skipped. The size is tested before line[2] is
      // read.
      if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
      // The first double space after the indent separates the name from its text; single spaces
      // inside the name do not count. In "  -h,--help  Print" the gap is at 11 and the text starts
      // at 13. Without a double space the name runs into its text, and the next line fails.
      const std::size_t gap = line.find("  ", 2);
      ASSERT_NE(gap, std::string::npos) << command << ": " << line;
      const std::size_t text = line.find_first_not_of(' ', gap);
      // The first option line sets the column for the rest of this command. 0 can stand for "not
      // set yet" because the text starts after the indent and the name. The check after the loop
      // fails if no option line was found.
      if (column == 0) column = text;
      EXPECT_EQ(text, column) << command << ": " << line;
    }
    EXPECT_GT(column, 0u) << outcome.out;
    EXPECT_THAT(outcome.out, Not(HasSubstr("Excludes")));
  }
}

// A network serial device: the test plays the converter on loopback.
TEST(CliTcp, ReadsANetworkScaleAndNamesOneThatRefuses) {
  const TempDir folder;
  pondrix::test::TcpScaleSide converter;
  // The tool has to run while this thread accepts its connection. The folder and the converter are
  // declared before the future, so if the accept below fails and the test returns, they still
  // exist while the future's destructor waits for the run to end.
  std::future<Outcome> monitor = std::async(std::launch::async, [&] {
    return pondrix(folder, {"monitor", "--once", "--json", converter.address()});
  });
  ASSERT_TRUE(converter.accept(std::chrono::seconds(20)));
  // The wait is also the sending rhythm: one weight line every 100 ms until the tool has its
  // reading and exits.
  while (monitor.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    converter.send(pondrix::test::onWire(pondrix::test::weightLine("   0.00", "   12.50", "kg", "  G M")));
  }
  const Outcome outcome = monitor.get();
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(objects(outcome.out).at(0)["net_text"], "12.50");
  EXPECT_THAT(outcome.err, StartsWith("Opened " + converter.address() + " (network serial device"));

  // The same address with nobody listening any more: the tool must name it as not answering, a
  // different failure from a device that opens and stays silent.
  converter.stopListening();
  expectOneSentenceFailure(pondrix(folder, {"monitor", "--once", converter.address()}),
                           "Nothing answers at " + converter.address() + " (");
}

// Works on a machine with or without serial ports: each line has to be a /dev/ path or the
// sentence that none were found, and the output must not be empty.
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
  // Calls run directly because pondrix() has no parameter for the deadline and the demo gets 90 s.
  const Outcome outcome = run(PONDRIX_CLI_PATH, {"demo"}, folder.path(), std::chrono::seconds(90));
  ASSERT_TRUE(outcome.finished);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out.find('\r'), std::string::npos) << "a pipe gets plain lines";
  const std::string& out = outcome.out;
  // In these patterns a dot does not match a line break, so the weight and its flags must stand on
  // the same line. Each search covers the whole output, so they show that the steps occur, not in
  // which order.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(net +1[0-9]\.[0-9]+ kg .*flags: .*stable)"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(> tare \(T3\))"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(net +0\.0+ kg  tare +1[0-9]\.[0-9]+ .*flags: .*tare)")))
      << out;
  // With the load gone and the tare still held, the net is 0 minus the tare: a tare of 12 shows as
  // -12.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(net +-1[0-9]\.[0-9]+ kg)"))) << out;
  const std::vector<std::string> shown = lines(out);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_THAT(shown.back(), HasSubstr("Demo complete"));
  // The last line is the closing message, so the final weight is the line before it. The size
  // check above keeps the index in range. Zero net together with the zero flag shows that the
  // scale came back to empty.
  EXPECT_TRUE(std::regex_search(shown[shown.size() - 2], std::regex(R"(net +0\.0+ kg .*flags: zero)")))
      << shown[shown.size() - 2];
}

}  // namespace
}  // namespace pondrix::cli::test
