// The built pondrix-sim serving over TCP, read and commanded by a plain
// socket client as a network host would. Deadlines are generous; nothing
// here measures time.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "sim/event_record.h"
#include "sim/tests/sim_process.h"
#include "sim/tests/sim_record.h"
#include "sim/tests/tcp_client.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix::sim {
namespace {

using namespace std::chrono_literals;
using test::readRecord;
using test::SimProcess;
using test::TcpClient;

constexpr auto kDeadline = 20s;
constexpr const char* kLoopback = "127.0.0.1:0";
// Weight lines as the scale shows 5 kg, before and after a tare.
constexpr std::string_view kFiveKg = "   0.00     5.00kg   G";
constexpr std::string_view kTaredFiveKg = "   5.00     0.00kg   N";

std::size_t countEvents(const std::string& record, const char* key, const std::string& value) {
  std::size_t count = 0;
  for (const nlohmann::json& event : readRecord(record)) count += event.value(key, "") == value;
  return count;
}

// Every byte the record says went out, in order.
std::string recordedBytes(const std::string& record) {
  std::string bytes;
  for (const nlohmann::json& event : readRecord(record)) {
    if (event.contains("sent")) bytes += textAsBytes(event["sent"].get<std::string>());
  }
  return bytes;
}

class SimTcpTest : public ::testing::Test {
 protected:
  std::string start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--tcp", kLoopback});
    sim_ = std::make_unique<SimProcess>(arguments);
    const std::optional<std::string> address = sim_->readLine(kDeadline);
    if (!address) ADD_FAILURE() << "no address; stderr: " << sim_->stderrText();
    return address.value_or("");
  }
  void stop() {
    sim_->signal(SIGTERM);
    EXPECT_EQ(sim_->waitExit(kDeadline), 0) << sim_->stderrText();
  }

  pondrix::test::TempDir dir_;
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimTcpTest, HostReadsTheWeightTaresAndReadsTheCode) {
  const std::string record = dir_.file("record.jsonl");
  const std::string address =
      start({"--load", "steady:5", "--rate", "20", "--id", "7654321", "--record", record});
  ASSERT_TRUE(std::regex_match(address, std::regex(R"(tcp://127\.0\.0\.1:[1-9][0-9]*)"))) << address;

  TcpClient host(address);
  ASSERT_TRUE(host.readUntil(kFiveKg, kDeadline)) << host.received();
  host.send("T3\r\n");
  EXPECT_TRUE(host.readUntil(kTaredFiveKg, kDeadline)) << host.received();
  host.send("CNT:ab\r\n");
  EXPECT_TRUE(host.readUntil("CNT:7654321\r\n", kDeadline)) << host.received();
  host.close();
  stop();

  EXPECT_TRUE(test::recorded(record, "tare", true));
  EXPECT_TRUE(test::recorded(record, "id", true));
}

TEST_F(SimTcpTest, OneClientAtATimeAndTheScaleCarriesOnBetweenThem) {
  const std::string record = dir_.file("record.jsonl");
  const std::string address = start({"--load", "steady:5", "--rate", "20", "--record", record});
  TcpClient first(address);
  ASSERT_TRUE(first.readUntil(kFiveKg, kDeadline)) << first.received();

  TcpClient second(address);
  EXPECT_TRUE(second.readToEnd(kDeadline)) << "a second client was not closed";
  EXPECT_EQ(second.received(), "");
  first.send("T3\r\n");
  ASSERT_TRUE(first.readUntil(kTaredFiveKg, kDeadline)) << first.received();
  // Half a command, then gone: the next host's bytes must not complete it.
  first.send("T");
  first.close();

  for (int round = 0; round < 3; ++round) {
    TcpClient next(address);
    EXPECT_TRUE(next.readUntil(kTaredFiveKg, kDeadline)) << round << ": " << next.received();
    if (round == 0) next.send("3\r\n");
  }
  stop();
  EXPECT_EQ(countEvents(record, "command", "tare"), 1u);
  EXPECT_TRUE(test::recorded(record, "unknown", false));
  EXPECT_THAT(sim_->stderrText(), ::testing::HasSubstr("refused a second client"));
}

TEST_F(SimTcpTest, HangupClosesTheClientAndStopsListening) {
  const std::string address = start({"--hangup-after", "2", "--record", "-"});
  TcpClient host(address);
  EXPECT_TRUE(host.readToEnd(kDeadline));
  EXPECT_THAT(host.received(), ::testing::HasSubstr("0.00kg"));
  EXPECT_EQ(sim_->waitExit(kDeadline), 0) << sim_->stderrText();
  EXPECT_TRUE(test::connectionRefused(address));
  const std::optional<std::string> firstEvent = sim_->readLine(kDeadline);
  ASSERT_TRUE(firstEvent);
  EXPECT_EQ(nlohmann::json::parse(*firstEvent)["kind"], "weight");
}

// The record and the wire agree byte for byte, whatever the pacing and the
// faults: only the emission cut off by the end may be missing from the record.
TEST_F(SimTcpTest, ClientGetsExactlyWhatTheRecordSaysWasSent) {
  constexpr std::size_t kLongestEmission = 400;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--rate", "0", "--baud", "9600"},
      {"--rate", "50", "--baud", "1200", "--fragment", "1", "--seed", "3"},
      {"--rate", "40", "--noise", "0.3", "--fragment", "0.3", "--drop-lf", "0.1", "--overlong", "0.1",
       "--nul", "0.1", "--seed", "7"},
  };
  for (std::vector<std::string> arguments : cases) {
    const std::string name = ::testing::PrintToString(arguments);
    const std::string record = dir_.file("record.jsonl");
    arguments.insert(arguments.end(), {"--duration", "1.5", "--record", record});
    const std::string address = start(arguments);
    TcpClient host(address);
    ASSERT_TRUE(host.readToEnd(kDeadline)) << name;
    EXPECT_EQ(sim_->waitExit(kDeadline), 0) << name << sim_->stderrText();
    const std::string sent = recordedBytes(record);
    EXPECT_GT(countEvents(record, "kind", "weight"), 0u) << name;
    EXPECT_FALSE(sent.empty()) << name;
    EXPECT_EQ(host.received().substr(0, sent.size()), sent) << name;
    EXPECT_LT(host.received().size() - sent.size(), kLongestEmission) << name;
  }
}

// A socket has no baud rate: --reader-baud says which one the host
// listens at, and what arrives is what the record says went out.
TEST_F(SimTcpTest, ReaderBaudGarblesTheLinesOfAScaleAtAnotherRate) {
  const struct {
    const char* readerBaud;
    bool garbled;
  } cases[] = {{"19200", true}, {"9600", false}};
  for (const auto& c : cases) {
    const std::string record = dir_.file("record.jsonl");
    const std::string address = start({"--load", "steady:5", "--scale-baud", "9600", "--reader-baud",
                                       c.readerBaud, "--seed", "2", "--duration", "1", "--record", record});
    TcpClient host(address);
    ASSERT_TRUE(host.readToEnd(kDeadline)) << c.readerBaud;
    EXPECT_EQ(sim_->waitExit(kDeadline), 0) << sim_->stderrText();
    const std::string sent = recordedBytes(record);
    EXPECT_EQ(host.received().substr(0, sent.size()), sent) << c.readerBaud;
    EXPECT_EQ(host.received().find(kFiveKg) == std::string::npos, c.garbled) << c.readerBaud;
    std::size_t marked = 0;
    for (const nlohmann::json& event : readRecord(record)) marked += event.contains("faults");
    EXPECT_EQ(marked > 0, c.garbled) << c.readerBaud;
  }
}

// An 8217 scale keeps 7E1 while the host reads 8N1: the host's 'W'
// reaches it as 'W' (its bit 7 falls on the parity bit, unchecked), and
// each answer byte arrives with the parity bit as bit 7.
TEST_F(SimTcpTest, ReaderFramingGarblesBothWaysAsAUartWould) {
  const std::string record = dir_.file("record.jsonl");
  const std::string address = start({"--protocol", "8217", "--load", "steady:1.25", "--decimals", "3",
                                     "--reader-framing", "8N1", "--rate", "20", "--record", record});
  TcpClient host(address);
  // Parity bits of STX, '0', '1', '.', '2', '5', '0', CR: 1 0 1 0 1 0 0 1.
  const std::string garbled = "\x82\x30\xB1\x2E\xB2\x35\x30\x8D";
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    host.send("W");
    answered = host.readUntil(garbled, 400ms);
  }
  EXPECT_TRUE(answered) << host.received();
  stop();
  std::size_t framing = 0;
  for (const nlohmann::json& event : readRecord(record)) {
    if (event.contains("faults")) framing += event["faults"].dump().find("framing") != std::string::npos;
    EXPECT_FALSE(event.contains("action")) << event.dump();
  }
  EXPECT_GT(framing, 0u);
  EXPECT_GT(countEvents(record, "command", "W"), 0u);
}

// What the host sends reaches the scale as the scale's UART reads it: a
// 7E1 scale sees 7 bits of an 8N1 byte; an 8N1 scale reads a 7E1 host's
// parity bits as bit 7, so its CR is no longer a CR and the request no
// request. The record keeps both sides' bytes.
TEST_F(SimTcpTest, HostBytesReachTheScaleAsItsUartReadsThem) {
  const struct {
    const char* protocol;
    const char* readerFraming;
    std::string sent;
    std::string read;
  } cases[] = {
      {"8217", "8N1", "\xD7", "W"},
      {"mt-sics", "7E1", "I4\r\n", "\xC9\xB4\x8D\x0A"},
  };
  for (const auto& c : cases) {
    const std::string record = dir_.file(std::string(c.protocol) + ".jsonl");
    const std::string address = start(
        {"--protocol", c.protocol, "--reader-framing", c.readerFraming, "--rate", "20", "--record", record});
    TcpClient host(address);
    host.send(c.sent);
    std::string read;
    std::string wire;
    const auto readSoFar = [&] {
      read.clear();
      wire.clear();
      for (const nlohmann::json& event : readRecord(record)) {
        if (!event.contains("read")) continue;
        read += textAsBytes(event["read"].get<std::string>());
        wire += textAsBytes(event.value("wire", ""));
      }
      return read.size() >= c.read.size();
    };
    const bool seen = pondrix::test::eventually(readSoFar, kDeadline);
    EXPECT_TRUE(seen) << c.protocol;
    EXPECT_EQ(read, c.read) << c.protocol;
    EXPECT_EQ(wire, c.sent) << c.protocol;
    stop();
    EXPECT_EQ(countEvents(record, "command", "I4"), 0u) << c.protocol;
  }
}

// A family's scale answers as its own: one request each, over a socket.
TEST_F(SimTcpTest, EachFamilyAnswersItsOwnRequest) {
  const struct {
    const char* protocol;
    std::string request;
    std::string answer;
  } cases[] = {
      {"sma", "\nW\r", "\n 1G        2.50kg \r"},
      {"nci", "W\r", "\n0002.50kg\r\n00\r\x03"},
      {"8217", "W",
       "\x02"
       "002.50\r"},
      {"mt-sics", "SI\r\n", "S S       2.50 kg\r\n"},
      {"indicator", "", "ST,GS,+   2.50kg\r\n"},
      {"ad", "Q\r\n", "ST,+00002.50 kg\r\n"},
  };
  for (const auto& c : cases) {
    const std::string address = start({"--protocol", c.protocol, "--load", "steady:2.5", "--rate", "20"});
    TcpClient host(address);
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
      host.send(c.request);
      answered = host.readUntil(c.answer, 400ms);
    }
    EXPECT_TRUE(answered) << c.protocol << ": " << host.received();
    stop();
  }
}

TEST_F(SimTcpTest, UsageErrorsExitWithOneSentence) {
  // A port somebody else listens on.
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  const UniqueFd takenFd(taken);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof loopback;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&loopback), length), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&loopback), &length), 0);
  const std::string takenAddress = "127.0.0.1:" + std::to_string(ntohs(loopback.sin_port));

  const std::vector<std::vector<std::string>> cases = {
      {"--tcp", "127.0.0.1"},
      {"--tcp", "127.0.0.1:65536"},
      {"--tcp", "127.0.0.1:4x"},
      {"--tcp", ":4001"},
      {"--tcp", "::1:4001"},
      {"--tcp", kLoopback, "--link", "scale"},
      {"--tcp", takenAddress},
      {"--tcp", "192.0.2.1:0"},
      {"--tcp", kLoopback, "--protocol", "dialog"},
      {"--tcp", kLoopback, "--framing", "9N1"},
      {"--tcp", kLoopback, "--reader-framing", "8X1"},
      {"--tcp", kLoopback, "--protocol", "sma", "--format", "other"},
  };
  for (const auto& arguments : cases) {
    const std::string name = ::testing::PrintToString(arguments);
    SimProcess sim(arguments);
    EXPECT_EQ(sim.waitExit(kDeadline), 2) << name;
    EXPECT_EQ(sim.restOfStdout(), "") << name;
    const std::string error = sim.stderrText();
    EXPECT_THAT(error, ::testing::StartsWith("pondrix-sim: ")) << name;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
}

}  // namespace
}  // namespace pondrix::sim
