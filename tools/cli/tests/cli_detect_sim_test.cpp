// detect against pondrix-sim speaking each family: the continuous ones
// named by listening alone, the request-response ones only with
// --identify, and the sim's record of what acted on the scale showing that
// no request of detect's did anything to it. Over tcp:// the sim plays a
// converter whose framing differs from the scale's.
#include <gmock/gmock.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/wire/safe_probe.h"
#include "cli_run.h"

namespace pondrix::cli::test {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A third of it is the wait for each probe's answer.
const std::string kProbeListen = "0.6";

// The record's byte strings: each character U+0000 to U+00FF one byte.
std::string recordBytes(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80 || i + 1 == text.size()) {
      bytes += static_cast<char>(lead);
      continue;
    }
    bytes += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
  }
  return bytes;
}

struct Record {
  std::vector<std::string> actions;   // what acted, or tried to, on the scale
  std::vector<std::string> commands;  // the compatibility format's commands taken
  std::string read;                   // every byte the scale received
};

Record readRecord(const std::string& path) {
  Record record;
  std::ifstream lines(path);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.contains("action")) {
      record.actions.push_back(event["action"]);
    } else if (event.contains("command") && event.value("accepted", false)) {
      record.commands.push_back(event["command"]);
    }
    if (event.contains("read")) record.read += recordBytes(event["read"]);
  }
  return record;
}

struct Family {
  const char* name;
  std::vector<std::string> sim;  // beside --protocol
  bool continuous;
  std::vector<std::string> said;  // with --identify for the others
};

const Family kFamilies[] = {
    {"pondrix", {"--load", "steady:7.25"}, true, {"reading 7.25 kg"}},
    {"indicator", {"--load", "steady:4.5"}, true, {"reading 4.50 kg"}},
    {"ad", {"--stream", "--load", "steady:1.5"}, true, {"reading 1.50 kg"}},
    {"sma", {"--stream", "--load", "steady:2"}, true, {"kg"}},
    {"mt-sics", {"--id", "7654321"}, false, {", identification 7654321"}},
    {"ad", {"--load", "steady:1.5"}, false, {"reading 1.50 kg"}},
    {"sma", {"--load", "steady:2"}, false, {}},
    {"nci", {}, false, {}},
    {"8217", {}, false, {}},
};

// The only actions a probe may cause: the 8217 echo test's own, on an 8217 scale.
std::vector<std::string> allowedActions(const std::string& family) {
  if (family == "8217") return {"echo-on", "echo-off"};
  return {};
}

std::string withoutIdRequests(std::string read) {
  const std::string request = "CNT:00\r\n";
  for (std::size_t at = read.find(request); at != std::string::npos; at = read.find(request))
    read.erase(at, request.size());
  return read;
}

void expectNothingActed(const Record& record, const std::string& family) {
  const std::vector<std::string> allowed = allowedActions(family);
  for (const std::string& action : record.actions) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), action), allowed.end())
        << family << " scale acted: " << action;
  }
  if (family == "pondrix") {
    EXPECT_THAT(record.commands, Each(std::string("id")));
  }
  // The compatibility format's own identification request goes to it alone.
  const std::string read = family == "pondrix" ? withoutIdRequests(record.read) : record.read;
  EXPECT_TRUE(probeIsSafe(read)) << family << " received \"" << read << "\"";
}

TEST(CliDetectSim, NamesEveryFamilyAndNoRequestActsOnAnyScale) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(std::string(family.name) + (family.continuous ? " streaming" : " asked"));
    const TempDir folder;
    const std::string record = folder.file("record.jsonl");
    // A rate of its own: what detect sends at the others reaches it garbled.
    std::vector<std::string> arguments = {"--protocol", family.name, "--scale-baud",
                                          "9600",       "--record",  record};
    arguments.insert(arguments.end(), family.sim.begin(), family.sim.end());
    Sim sim(arguments);

    const Outcome quiet = pondrix(folder, {"detect", "--json", "--listen", kProbeListen, sim.device()});
    const nlohmann::json heard = nlohmann::json::parse(quiet.out);
    ASSERT_EQ(heard.size(), 1u) << quiet.out;
    if (family.continuous) {
      EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
      EXPECT_EQ(heard[0]["family"], family.name) << quiet.out;
      EXPECT_EQ(heard[0]["baud"], 9600);
      EXPECT_EQ(heard[0]["answers_only_when_asked"], false);
      for (const std::string& part : family.said)
        EXPECT_THAT(heard[0]["message"].get<std::string>(), HasSubstr(part));
    } else {
      EXPECT_EQ(quiet.exitCode, 1) << quiet.out;
      EXPECT_EQ(heard[0]["outcome"], "silent");
      EXPECT_THAT(heard[0]["message"].get<std::string>(),
                  AllOf(HasSubstr("answers only when asked"), HasSubstr("pondrix detect --identify")));
    }

    const Outcome asked = pondrix(folder, {"detect", "--identify", "--listen", kProbeListen, sim.device()});
    EXPECT_EQ(asked.exitCode, 0) << asked.err << asked.out;
    EXPECT_THAT(asked.out, AllOf(HasSubstr(sim.device() + ": a scale at 9600 baud, "),
                                 HasSubstr(std::string(", protocol ") + family.name + " (")));
    if (!family.continuous) {
      EXPECT_THAT(asked.out, HasSubstr("answering only when asked"));
    }
    for (const std::string& part : family.said) EXPECT_THAT(asked.out, HasSubstr(part));
    ASSERT_TRUE(sim.stop());
    const Record acted = readRecord(record);
    expectNothingActed(acted, family.name);
    if (family.continuous && std::string(family.name) != "pondrix") {
      EXPECT_THAT(acted.read, IsEmpty()) << "a streaming scale was written to";
    }
  }
}

// A scale at another rate reads what detect sends at the others garbled, as
// its UART makes of them; none of that acts on it, and it is found at its own.
TEST(CliDetectSim, ARequestResponseScaleAtAnotherRateIsFoundThereUntouched) {
  for (const char* baud : {"2400", "19200"}) {
    SCOPED_TRACE(baud);
    const TempDir folder;
    const std::string record = folder.file("record.jsonl");
    Sim sim({"--protocol", "8217", "--scale-baud", baud, "--record", record});
    const Outcome outcome = pondrix(folder, {"detect", "--identify", "--listen", kProbeListen, sim.device()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err << outcome.out;
    EXPECT_THAT(outcome.out, AllOf(HasSubstr(std::string(": a scale at ") + baud + " baud, "),
                                   HasSubstr("protocol 8217 (")));
    ASSERT_TRUE(sim.stop());
    const Record acted = readRecord(record);
    expectNothingActed(acted, "8217");
    EXPECT_FALSE(acted.read.empty());
  }
}

// Behind a converter set to 8N1, a 7E1 or 7O1 scale's bytes carry their
// parity in the high bit: they decode as no family, and detect names the
// framing the converter must be set to. At the scale's own framing they
// decode as they are.
TEST(CliDetectSim, AScaleAtAnotherFramingIsNamedWithItsOwn) {
  const struct {
    const char* scale;
    const char* reader;
    std::string framing;
    std::string heardAt;  // empty: heard as sent
  } cases[] = {
      {"7E1", "8N1", "7E1", "8N1"},
      {"7O1", "8N1", "7O1", "8N1"},
      {"7E1", "7E1", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scale) + " read at " + c.reader);
    Sim sim({"--tcp", "127.0.0.1:0", "--protocol", "indicator", "--framing", c.scale, "--reader-framing",
             c.reader, "--load", "steady:3"});
    const TempDir folder;
    const Outcome outcome = pondrix(folder, {"detect", "--json", "--listen", kProbeListen, sim.device()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err << outcome.out;
    const nlohmann::json found = nlohmann::json::parse(outcome.out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["family"], "indicator");
    EXPECT_EQ(found[0]["reading"]["net_text"], "3.00");
    EXPECT_EQ(found[0].value("heard_at", ""), c.heardAt);
    if (!c.heardAt.empty()) {
      EXPECT_THAT(
          found[0]["message"].get<std::string>(),
          HasSubstr("it sends " + c.framing + " and was heard at 8N1: set the converter to " + c.framing));
    }
  }
}

// The 8217 scale at its own 7E1 behind a converter set alike: probed, the
// echo test names it, and only the echo test's own actions show in the
// record.
TEST(CliDetectSim, An8217ScaleBehindAConverterAtItsFramingIsProbedUntouched) {
  const TempDir folder;
  const std::string record = folder.file("record.jsonl");
  Sim sim({"--tcp", "127.0.0.1:0", "--protocol", "8217", "--framing", "7E1", "--reader-framing", "7E1",
           "--record", record});
  const Outcome outcome = pondrix(folder, {"detect", "--identify", "--listen", kProbeListen, sim.device()});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err << outcome.out;
  EXPECT_THAT(outcome.out, AllOf(HasSubstr(sim.device() + ": a scale behind the converter"),
                                 HasSubstr("protocol 8217 ("), HasSubstr("answering only when asked")));
  ASSERT_TRUE(sim.stop());
  const Record acted = readRecord(record);
  expectNothingActed(acted, "8217");
  EXPECT_EQ(acted.actions, (std::vector<std::string>{"echo-on", "echo-off"}));
}

}  // namespace
}  // namespace pondrix::cli::test
