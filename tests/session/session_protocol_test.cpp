// A session reads through its scale's protocol: a small request-response
// protocol with acknowledgements, played over a scripted fake device,
// shows the poll loop, commands the protocol lacks, the scale's own
// answers to commands and the bytes an answer asks to send next.
#include <gmock/gmock.h>

#include <future>
#include <memory>
#include <string>

#include "pondrix_session.h"
#include "protocol/pondrix_format.h"
#include "serial/fake_device.h"
#include "session/session.h"
#include "support/scale_lines.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::FakeLine;

// "S" asks for a weight: "W <net> <flags>" (Z at zero, T tared, S stable).
// "Z" and "T" answer "A Z" / "A T", or "R <command> <reason>"; a bare ACK
// answers the last command. "I1" asks for an identification in two parts:
// "I more" asks for "I2", whose answer "I <code>" carries the code.
class AskedScale final : public ScaleProtocol {
 public:
  AskedScale() = default;
  // A scale of the same protocol that answers no command and whose weight
  // lines say nothing of the tare.
  AskedScale(bool acknowledges, TareContents tare) : acknowledges_(acknowledges), tare_(tare) {}

  FrameRule frameRule() const override { return FrameRule{"\r\n", "\x06"}; }
  std::string_view pollRequest() const override { return "S\r\n"; }
  bool acknowledgesCommands() const override { return acknowledges_; }
  TareContents tareContents() const override { return tare_; }

  DecodedFrame decode(const unsigned char* frame, std::size_t count) override {
    const std::string text(reinterpret_cast<const char*>(frame), count);
    DecodedFrame decoded;
    if (text == "\x06") {
      decoded.kind = DecodedFrame::Kind::Acknowledged;
    } else if (text.rfind("W ", 0) == 0) {
      decoded.kind = DecodedFrame::Kind::Weight;
      weightOf(text.substr(2, text.size() - 4), decoded.weight);
    } else if (text.rfind("A ", 0) == 0 || text.rfind("R ", 0) == 0) {
      decoded.kind = text[0] == 'A' ? DecodedFrame::Kind::Acknowledged : DecodedFrame::Kind::Refused;
      decoded.answers = text[2] == 'Z' ? ScaleCommand::Zero : ScaleCommand::Tare;
      if (text.size() > 6) decoded.reason = text.substr(4, text.size() - 6);
    } else if (text == "I more\r\n") {
      decoded.sendNext = "I2\r\n";  // a part that is no answer yet
    } else if (text.rfind("I ", 0) == 0) {
      decoded.kind = DecodedFrame::Kind::Identification;
      decoded.identification = text.substr(2, text.size() - 4);
    }
    return decoded;
  }

  CommandBytes command(ScaleCommand which, double, const ReadingValues&,
                       const SettingsRecord&) const override {
    CommandBytes bytes;
    if (which == ScaleCommand::Zero) bytes.bytes = "Z\r\n";
    if (which == ScaleCommand::Tare) bytes.bytes = "T\r\n";
    if (which == ScaleCommand::ClearTare && !acknowledges_) bytes.bytes = "C\r\n";
    if (which == ScaleCommand::Identify) bytes.bytes = "I1\r\n";
    if (!bytes.bytes.empty()) bytes.status = CommandBytes::Status::Ok;
    return bytes;
  }

 private:
  static void weightOf(const std::string& fields, ReadingValues& values) {
    const std::size_t space = fields.find(' ');
    const std::string net = fields.substr(0, space);
    const std::string flags = space == std::string::npos ? "" : fields.substr(space + 1);
    values.net = std::stod(net);
    std::snprintf(values.netText, sizeof values.netText, "%s", net.c_str());
    std::snprintf(values.status, sizeof values.status, "%s", flags.c_str());
    values.hasStatus = true;
    values.zero = flags.find('Z') != std::string::npos;
    values.tared = flags.find('T') != std::string::npos;
    values.stableFlag = flags.find('S') != std::string::npos;
  }

  bool acknowledges_ = true;
  TareContents tare_;
};

std::unique_ptr<ScaleProtocol> makeAskedScale() { return std::make_unique<AskedScale>(); }

const ProtocolFacts kAskedScale{"asked", "a scale that only answers", Framing{}, 9600, 40ms, makeAskedScale};

std::unique_ptr<ScaleProtocol> makeTareBlindScale() {
  return std::make_unique<AskedScale>(false, ScaleProtocol::TareContents{false, false});
}

const ProtocolFacts kTareBlindScale{
    "blind", "a scale whose lines hide the tare", Framing{}, 9600, 40ms, makeTareBlindScale};

ExplainingOpener explaining(DeviceOpener opener) {
  return [opener](const std::string& name, const OpenInterrupt&, DeviceError& why) {
    std::unique_ptr<SerialDevice> device = opener(name);
    if (!device) why = libraryError(DeviceErrorKind::NotFound, "no fake device");
    return device;
  };
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

class SessionProtocolTest : public ::testing::Test {
 protected:
  void open(const ProtocolFacts& facts, std::chrono::milliseconds staleAfter = 600ms) {
    SessionOptions options;
    options.protocol = &facts;
    options.staleAfter = staleAfter;
    options.pollInterval = 30ms;
    session_ = std::make_unique<Session>("fake", options, explaining(test::fakeOpener(line_)));
    ASSERT_EQ(session_->start(), PONDRIX_OK);
  }
  // A weight answer, and the session has taken it.
  void answer(const std::string& frame) {
    const std::uint64_t before = session_->snapshot().sequence;
    line_->feed(frame);
    ASSERT_TRUE(eventually([&] { return session_->snapshot().sequence > before; }));
  }
  std::string sentBesidesPolls() {
    std::string sent = line_->written();
    for (std::size_t at = sent.find("S\r\n"); at != std::string::npos; at = sent.find("S\r\n"))
      sent.erase(at, 3);
    return sent;
  }

  std::shared_ptr<FakeLine> line_ = std::make_shared<FakeLine>();
  std::unique_ptr<Session> session_;
};

TEST_F(SessionProtocolTest, PollsInEveryStateAndGoesStaleWhenTheAnswersStop) {
  open(kAskedScale, 1500ms);
  // Connecting: nothing comes unless asked, so the session asks.
  ASSERT_TRUE(eventually([&] { return countOf(line_->written(), "S\r\n") >= 3; }));
  answer("W 1.500 S\r\n");
  EXPECT_EQ(session_->snapshot().state, SessionState::Live);
  EXPECT_STREQ(session_->snapshot().values.netText, "1.500");
  ASSERT_TRUE(eventually([&] { return session_->snapshot().state == SessionState::Stale; }));
  // Still asked while stale, so a scale that answers again is live again.
  const std::size_t polls = countOf(line_->written(), "S\r\n");
  ASSERT_TRUE(eventually([&] { return countOf(line_->written(), "S\r\n") >= polls + 3; }));
  answer("W 1.600 S\r\n");
  EXPECT_EQ(session_->snapshot().state, SessionState::Live);
  EXPECT_EQ(sentBesidesPolls(), "");
}

TEST_F(SessionProtocolTest, ACommandTheProtocolLacksIsRefusedAndWritesNothing) {
  open(kAskedScale);
  answer("W 0.000 ZS\r\n");
  const struct {
    const char* name;
    WeighingCommand which;
  } cases[] = {{"calibrate", WeighingCommand::Calibrate},
               {"clear tare", WeighingCommand::ClearTare},
               {"preset tare", WeighingCommand::PresetTare},
               {"force zero", WeighingCommand::ForceZero}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t ticket = 0;
    EXPECT_EQ(session_->sendCommand(c.which, 1.0, ticket), PONDRIX_ERR_UNSUPPORTED);
    EXPECT_THAT(session_->lastError().osMessage,
                ::testing::AllOf(::testing::HasSubstr(c.name), ::testing::HasSubstr("asked protocol"),
                                 ::testing::HasSubstr("nothing was sent")));
    const Session::CommandResult result = session_->outcome(ticket, 0ms);
    EXPECT_EQ(result.outcome, CommandOutcome::Refused);
    EXPECT_EQ(result.error, PONDRIX_ERR_UNSUPPORTED);
    SessionSnapshot last;
    EXPECT_EQ(session_->wait(WaitCondition::Confirmed, 0ms, last), PONDRIX_ERR_UNSUPPORTED);
  }
  EXPECT_EQ(sentBesidesPolls(), "");
}

// Its lines carry no tare flag, so every line "shows no tare in effect" and
// none shows one set: judging a tare by them would confirm what never
// happened, or nothing ever. The tare still goes; the host is told at once
// that it cannot be confirmed, even after a line that looks the part.
TEST_F(SessionProtocolTest, ATareIsNeverJudgedByLinesThatCannotShowOne) {
  open(kTareBlindScale, 2000ms);
  answer("W 1.000 S\r\n");
  std::uint64_t ticket = 0;
  ASSERT_EQ(session_->sendCommand(WeighingCommand::Tare, 0.0, ticket), PONDRIX_OK);
  EXPECT_EQ(sentBesidesPolls(), "T\r\n");
  answer("W 0.000 TS\r\n");
  const Session::CommandResult tared = session_->outcome(ticket, 0ms);
  EXPECT_EQ(tared.outcome, CommandOutcome::NotConfirmed);
  EXPECT_EQ(tared.error, PONDRIX_ERR_UNSUPPORTED);
  EXPECT_THAT(session_->lastError().osMessage, ::testing::AllOf(::testing::HasSubstr("was sent"),
                                                                ::testing::HasSubstr("cannot be confirmed")));
  SessionSnapshot last;
  EXPECT_EQ(session_->wait(WaitCondition::Confirmed, 0ms, last), PONDRIX_ERR_UNSUPPORTED);
  ASSERT_EQ(session_->clearTare(), PONDRIX_OK);  // every line "shows" no tare
  answer("W 1.000 S\r\n");
  EXPECT_EQ(session_->wait(WaitCondition::Confirmed, 0ms, last), PONDRIX_ERR_UNSUPPORTED);

  // A zero is judged by the zero flag the lines do carry.
  auto zero =
      std::async(std::launch::async, [&] { return session_->command(WeighingCommand::Zero, 0.0, 5000ms); });
  ASSERT_TRUE(eventually([&] { return countOf(sentBesidesPolls(), "Z\r\n") == 1; }));
  answer("W 0.000 ZS\r\n");
  const Session::CommandResult zeroed = zero.get();
  EXPECT_EQ(zeroed.error, PONDRIX_OK);
  EXPECT_EQ(zeroed.outcome, CommandOutcome::Confirmed);
}

TEST_F(SessionProtocolTest, TheScalesAnswerDecidesItsCommandNotAReading) {
  open(kAskedScale, 2000ms);
  const struct {
    const char* name;
    std::string reply;
    CommandOutcome outcome;
    int error;
  } cases[] = {
      {"acknowledged", "A Z\r\n", CommandOutcome::Confirmed, PONDRIX_OK},
      {"a bare ACK answers the last command", "\x06", CommandOutcome::Confirmed, PONDRIX_OK},
      {"refused", "R Z not stable\r\n", CommandOutcome::Refused, PONDRIX_ERR_SCALE_REFUSED},
      {"a reading at zero does not answer", "W 0.000 ZS\r\n", CommandOutcome::NotConfirmed,
       PONDRIX_ERR_TIMEOUT},
      {"another command's answer does not", "A T\r\n", CommandOutcome::NotConfirmed, PONDRIX_ERR_TIMEOUT},
      {"silence", "", CommandOutcome::NotConfirmed, PONDRIX_ERR_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("W 2.000 S\r\n");
    std::uint64_t ticket = 0;
    ASSERT_EQ(session_->sendCommand(WeighingCommand::Zero, 0.0, ticket), PONDRIX_OK);
    ASSERT_TRUE(eventually([&] { return countOf(line_->written(), "Z\r\n") > 0; }));
    line_->feed(c.reply);
    const bool decides = c.outcome != CommandOutcome::NotConfirmed;
    const Session::CommandResult result = session_->outcome(ticket, decides ? 10s : 300ms);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.error, c.error);
    if (c.error == PONDRIX_ERR_SCALE_REFUSED) {
      EXPECT_THAT(session_->lastError().osMessage, ::testing::HasSubstr("not stable"));
    }
    SessionSnapshot last;
    EXPECT_EQ(session_->wait(WaitCondition::Confirmed, 0ms, last), decides ? c.error : PONDRIX_ERR_TIMEOUT);
    std::lock_guard<std::mutex> hold(line_->lock);
    line_->output.clear();
  }
}

TEST_F(SessionProtocolTest, AnAnswerToAnEarlierCommandNeverConfirmsALaterOne) {
  open(kAskedScale, 2000ms);
  answer("W 2.000 S\r\n");
  std::uint64_t tare = 0;
  std::uint64_t zero = 0;
  ASSERT_EQ(session_->sendCommand(WeighingCommand::Tare, 0.0, tare), PONDRIX_OK);
  ASSERT_EQ(session_->sendCommand(WeighingCommand::Zero, 0.0, zero), PONDRIX_OK);
  line_->feed("A T\r\n");
  answer("W 2.000 S\r\n");  // taken after the answer, so the answer was read
  EXPECT_EQ(session_->outcome(tare, 0ms).outcome, CommandOutcome::Superseded);
  EXPECT_EQ(session_->outcome(zero, 0ms).outcome, CommandOutcome::NotConfirmed);
  line_->feed("A Z\r\n");
  EXPECT_EQ(session_->outcome(zero, 10s).outcome, CommandOutcome::Confirmed);
}

TEST_F(SessionProtocolTest, AnAnswerThatAsksForMoreIsFollowedAtOnce) {
  open(kAskedScale);
  auto code = std::async(std::launch::async, [&] {
    std::string found;
    const int result = session_->identify(10s, found);
    return std::make_pair(result, found);
  });
  ASSERT_TRUE(eventually([&] { return countOf(line_->written(), "I1\r\n") == 1; }));
  line_->feed("I more\r\n");
  ASSERT_TRUE(eventually([&] { return countOf(line_->written(), "I2\r\n") == 1; }));
  line_->feed("I K-17\r\n");
  const auto [result, found] = code.get();
  EXPECT_EQ(result, PONDRIX_OK);
  EXPECT_EQ(found, "K-17");
}

// The compatibility format over the same fake: weights, the settings and
// the code, as the compatibility reader decodes them; nothing is polled.
TEST_F(SessionProtocolTest, TheCompatibilityFormatReadsAsItAlwaysHas) {
  open(knownProtocols().front(), 5000ms);
  line_->feed(test::onWire(test::weightLine("  1.000", "   2.500", "kg", "  N S")));
  ASSERT_TRUE(eventually([&] { return session_->snapshot().sequence == 1; }));
  const SessionSnapshot view = session_->snapshot();
  EXPECT_STREQ(view.values.netText, "2.500");
  EXPECT_STREQ(view.values.tareText, "1.000");
  EXPECT_TRUE(view.values.tared);
  line_->feed("CNT:ABCDEFG\r\nL00000:3#1\r\nnoise\r\n");
  ASSERT_TRUE(eventually([&] { return session_->statistics().undecodableLines == 1; }));
  const Session::Statistics counted = session_->statistics();
  EXPECT_EQ(counted.identificationLines, 1U);
  EXPECT_EQ(counted.settingsLines, 1U);
  EXPECT_EQ(session_->settings().field(0), "3");
  std::uint64_t ticket = 0;
  EXPECT_EQ(session_->sendCommand(WeighingCommand::ClearTare, 0.0, ticket), PONDRIX_OK);
  EXPECT_EQ(line_->written(), "pTARE:0.000#\r\n");
}

}  // namespace
}  // namespace pondrix
