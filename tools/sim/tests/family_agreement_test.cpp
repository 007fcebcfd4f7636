// Each family's side of the wire against the sample exchanges its facts
// quote, byte for byte: the scale in the stated condition, the request in,
// the answer out. The library's decoders meet the same literal bytes in
// their own tests, so the two sides agree through the facts.
#include <gmock/gmock.h>

#include <string>

#include "sim/family_dialect.h"
#include "sim/scale_model.h"

namespace pondrix::sim {
namespace {

// Control bytes spelled out, so a failing case shows where it differs.
std::string printable(const std::string& bytes) {
  // Bytes from 0x20 to 0x7E print as they are; the rest become \x and two upper-case digits, so
  // byte 0x02 prints as \x02.
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Without this cast a byte such as 0x80 could be negative where char is signed, and the shift
    // below would index kHex before its start.
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, which keeps the output unambiguous: the four typed characters
    // \x02 print as \x5Cx02 and can't be confused with a real 0x02 byte.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Seconds on the model's clock at which the host's bytes arrive. Loads are first set at 0.0, so an
// unchanged one has stood for ten seconds by then.
constexpr double kNow = 10.0;

// exchange() turns these into setLoad calls and a tick time; a new scene needs a branch there as
// well.
enum class Scene {
  Settled,     // the load has been on the platform for seconds
  Moving,      // it has just changed
  StillMoving  // it keeps changing past the stability time-out
};

// Rows are written as aggregates, so the order of the members is the order in the tables below. A
// new member belongs at the end with a default, or the existing rows shift.
struct Sample {
  const char* name;
  const char* protocol;
  ScaleConfig scale;
  double load;
  Scene scene;
  std::string sent;
  std::string answer;
  // Handed to the dialect in each exchange, but it shows only in answers that quote it, so just
  // the serial number and identification rows override it.
  std::string serial = "1234567";
};

// Members not set here keep ScaleConfig's own defaults. A tare left out is zero, which is why rows
// without a fifth argument expect gross weights.
ScaleConfig scale(const char* unit, int decimals, double capacity, double tare = 0.0) {
  ScaleConfig c;
  c.unit = unit;
  c.decimals = decimals;
  c.capacity = capacity;
  c.tare = tare;
  return c;
}

// What the family answers, and what it sends by itself at the next line
// time (or once the stability wait has run out).
std::string exchange(const Sample& sample) {
  ScaleModel model(sample.scale);
  DialectConfig config;
  config.serial = sample.serial;
  std::unique_ptr<Dialect> dialect = makeDialect(sample.protocol, config);
  const bool moving = sample.scene != Scene::Settled;
  // A moving load starts one unit lower, so the second setLoad is a real change at kNow. A settled
  // one is set twice to the same value. A moving load of 0 therefore comes up from -1.
  model.setLoad(moving ? sample.load - 1.0 : sample.load, 0.0);
  model.setLoad(sample.load, kNow);
  DialectOutput out;
  // The command goes in before the tick, and both append to the same output, so immediate answers
  // come ahead of whatever the dialect sends by itself.
  dialect->receive(sample.sent, model, kNow, out);
  // Outside StillMoving the tick happens at kNow itself, so a request waiting for stability stays
  // unanswered. StillMoving jumps a tenth of a second past the time-out.
  double later = kNow + (sample.scene == Scene::StillMoving ? Dialect::kStabilityTimeout + 0.1 : 0.0);
  // The load has to change again at the later time. Otherwise it would have rested since kNow, and
  // the tick could find it stable and send a weight instead of giving up.
  if (sample.scene == Scene::StillMoving) model.setLoad(sample.load + 1.0, later);
  dialect->tick(model, later, out);
  std::string bytes;
  // Reply boundaries are dropped here: a sample fixes the bytes and their order, not how they are
  // divided into replies.
  for (const Reply& reply : out.replies) bytes += reply.bytes;
  return bytes;
}

void expectAnswers(const std::vector<Sample>& samples) {
  for (const Sample& s : samples) {
    // Both sides pass through printable, so control bytes are readable in a failure. EXPECT lets
    // the remaining rows run after a mismatch.
    EXPECT_EQ(printable(exchange(s)), printable(s.answer)) << s.protocol << ": " << s.name;
  }
}

TEST(FamilyAgreement, Sma) {
  // The two Z rows sit on either side of the zeroing range: 0.01 of 60 is accepted and reads
  // 0.000, while 20 of 60 is refused with E and dashes in place of digits.
  expectAnswers({
      {"gross, stable", "sma", scale("lb", 3, 60), 5.025, Scene::Settled, "\nW\r", "\n 1G       5.025lb \r"},
      {"net, in motion", "sma", scale("kg", 3, 60, 1), 13.34, Scene::Moving, "\nW\r",
       "\n 1NM     12.340kg \r"},
      {"at zero after Z", "sma", scale("lb", 3, 60), 0.01, Scene::Settled, "\nZ\r", "\nZ1G       0.000lb \r"},
      {"over capacity", "sma", scale("kg", 3, 60), 60.125, Scene::Settled, "\nW\r", "\nO1G      60.125kg \r"},
      {"below zero", "sma", scale("kg", 3, 60), -0.015, Scene::Settled, "\nW\r", "\nU1G      -0.015kg \r"},
      {"high resolution", "sma", scale("lb", 3, 60), 5.0025, Scene::Settled, "\nH\r",
       "\n 1g      5.0025lb \r"},
      {"tare read", "sma", scale("kg", 3, 60, 1.5), 4, Scene::Settled, "\nM\r", "\n 1T       1.500kg \r"},
      {"P times out", "sma", scale("kg", 3, 60), 2, Scene::StillMoving, "\nP\r", "\n 1G  ----------   \r"},
      {"zero out of range", "sma", scale("kg", 3, 60), 20, Scene::Settled, "\nZ\r", "\nE1G  ----------kg \r"},
      {"preset tare", "sma", scale("kg", 3, 60), 4, Scene::Settled, "\nT     1.500\r",
       "\n 1N       2.500kg \r"},
      {"clear the tare", "sma", scale("kg", 3, 60, 1.5), 4, Scene::Settled, "\nC\r",
       "\n 1G       4.000kg \r"},
      {"unsupported", "sma", scale("kg", 3, 60), 4, Scene::Settled, "\nU\r", "\n?\r"},
      {"diagnostics", "sma", scale("kg", 3, 60), 4, Scene::Settled, "\nD\r", "\n    \r"},
      {"about", "sma", scale("kg", 3, 60), 4, Scene::Settled, "\nA\r", "\nSMA:1/1.0\r"},
      {"information", "sma", scale("kg", 3, 60), 4, Scene::Settled, "\nI\r", "\nSMA:2/1.0\r"},
      {"a stream's first frame", "sma", scale("lb", 3, 60), 5.025, Scene::Settled, "\nR\r",
       "\n 1G       5.025lb \r"},
      {"abort", "sma", scale("kg", 3, 60), 4, Scene::Settled, "\x1b", ""},
      {"no leading LF", "sma", scale("kg", 3, 60), 4, Scene::Settled, "W\r", ""},
  });
}

// A weight goes out only when it is stable and in range; otherwise W gets the two status digits
// alone. In these rows the first digit is 1 for motion and 2 for zero, the second 1 for below zero
// and 2 for over capacity.
TEST(FamilyAgreement, Nci) {
  expectAnswers({
      {"weight", "nci", scale("lb", 2, 60), 1.25, Scene::Settled, "W\r", "\n0001.25lb\r\n00\r\x03"},
      {"status, stable", "nci", scale("lb", 2, 60), 1.25, Scene::Settled, "S\r", "\n00\r\x03"},
      {"status, at zero", "nci", scale("lb", 2, 60), 0, Scene::Settled, "S\r", "\n20\r\x03"},
      {"moving: status only", "nci", scale("lb", 2, 60), 1.25, Scene::Moving, "W\r", "\n10\r\x03"},
      {"negative: status only", "nci", scale("lb", 2, 60), -0.5, Scene::Settled, "W\r", "\n01\r\x03"},
      {"over: status only", "nci", scale("lb", 2, 60), 70, Scene::Settled, "W\r", "\n02\r\x03"},
      {"zero", "nci", scale("lb", 2, 60), 0.2, Scene::Settled, "Z\r", "\n20\r\x03"},
      {"unknown", "nci", scale("lb", 2, 60), 1, Scene::Settled, "X\r", "\n?\r\x03"},
  });
}

// The letter after the question mark adds up conditions on top of '@' (0x40): motion 0x01, over
// capacity 0x02, below zero 0x04, at zero 0x10. Moving at zero is thus 0x51, 'Q', and no condition
// at all is '@'.
TEST(FamilyAgreement, Pos8217) {
  // Some answers are split after \x02 because a hex escape takes in as many hex digits as follow:
  // "\x0201" would be a single escape, and E and F are hex digits as well. A question mark ends
  // the escape, so those rows need no split.
  expectAnswers({
      {"stable weight", "8217", scale("kg", 3, 15), 1.234, Scene::Settled, "W",
       "\x02"
       "01.234\r"},
      {"empty", "8217", scale("kg", 3, 15), 0, Scene::Settled, "W",
       "\x02"
       "00.000\r"},
      {"in motion", "8217", scale("kg", 3, 15), 1.234, Scene::Moving, "W", "\x02?A\r"},
      {"below zero", "8217", scale("kg", 3, 15), -0.2, Scene::Settled, "W", "\x02?D\r"},
      {"over capacity", "8217", scale("kg", 3, 15), 16, Scene::Settled, "W", "\x02?B\r"},
      {"moving at zero", "8217", scale("kg", 3, 15), 0, Scene::Moving, "W", "\x02?Q\r"},
      {"zero", "8217", scale("kg", 3, 15), 0.1, Scene::Settled, "Z", "\x02?P\r"},
      {"echo on and echoed", "8217", scale("kg", 3, 15), 1, Scene::Settled, "Ehello",
       "\x02"
       "E\rhello"},
      {"echo off", "8217", scale("kg", 3, 15), 1, Scene::Settled, "EabF",
       "\x02"
       "E\rab\x02"
       "F\r"},
      {"anything else", "8217", scale("kg", 3, 15), 1, Scene::Settled, "Q", "\x02?@\r"},
  });
}

// S waits for stability while SI answers at once. In the busy row S is still waiting when SI
// arrives, so SI gets "S I"; the tick at kNow then adds nothing, since the load has only just
// changed.
TEST(FamilyAgreement, MtSics) {
  expectAnswers({
      {"stable weight", "mt-sics", scale("g", 2, 200), 100, Scene::Settled, "S\r\n", "S S      100.00 g\r\n"},
      {"dynamic", "mt-sics", scale("kg", 2, 200), 129.07, Scene::Moving, "SI\r\n", "S D     129.07 kg\r\n"},
      {"no stability", "mt-sics", scale("g", 2, 200), 100, Scene::StillMoving, "S\r\n", "S I\r\n"},
      {"overload", "mt-sics", scale("g", 2, 200), 250, Scene::Settled, "SI\r\n", "S +\r\n"},
      {"zero", "mt-sics", scale("g", 2, 200), 1, Scene::Settled, "Z\r\n", "Z A\r\n"},
      {"preset tare", "mt-sics", scale("g", 3, 200), 50, Scene::Settled, "TA 2.486 g\r\n",
       "TA A 2.486 g\r\n"},
      {"clear the tare", "mt-sics", scale("g", 3, 200, 2), 50, Scene::Settled, "TAC\r\n", "TAC A\r\n"},
      {"serial number", "mt-sics", scale("g", 2, 200), 1, Scene::Settled, "I4\r\n", "I4 A \"0123456789\"\r\n",
       "0123456789"},
      {"unknown", "mt-sics", scale("g", 2, 200), 1, Scene::Settled, "XYZ\r\n", "ES\r\n"},
      {"a stream's first line", "mt-sics", scale("g", 2, 200), 100, Scene::Settled, "SIR\r\n",
       "S S      100.00 g\r\n"},
      {"busy", "mt-sics", scale("g", 2, 200), 100, Scene::Moving, "S\r\nSI\r\n", "S I\r\n"},
  });
}

// These lines come from the tick, not from a command, so Z leaves the load of 1 as it was. The
// sign stands apart from the digits: 0.88 less a tare of 1 gives "-" and 0.120.
TEST(FamilyAgreement, Indicator) {
  expectAnswers({
      {"stable gross", "indicator", scale("kg", 3, 30), 4.876, Scene::Settled, "", "ST,GS,+  4.876kg\r\n"},
      {"moving net below zero", "indicator", scale("kg", 3, 30, 1), 0.88, Scene::Moving, "",
       "US,NT,-  0.120kg\r\n"},
      {"overload", "indicator", scale("kg", 3, 30), 40, Scene::Settled, "", "OL,GS,+        kg\r\n"},
      {"commands are not heard", "indicator", scale("kg", 3, 30), 1, Scene::Settled, "Z\r\n",
       "ST,GS,+  1.000kg\r\n"},
  });
}

// Weights are a sign and eight zero-padded characters, then the unit right-aligned in three. Out
// of range fills the digits with nines but keeps the configured decimals, hence 999999.9 with one
// decimal.
TEST(FamilyAgreement, AandD) {
  expectAnswers({
      {"stable", "ad", scale("g", 2, 300), 123.45, Scene::Settled, "Q\r\n", "ST,+00123.45  g\r\n"},
      {"unstable negative", "ad", scale("kg", 2, 300), -1.2, Scene::Moving, "SI\r\n", "US,-00001.20 kg\r\n"},
      {"out of range", "ad", scale("g", 1, 300), 400, Scene::Settled, "Q\r\n", "OL,+999999.9  g\r\n"},
      {"identification", "ad", scale("g", 2, 300), 1, Scene::Settled, "?ID\r\n", "ID,000100\r\n", "000100"},
      {"unknown without AK", "ad", scale("g", 2, 300), 1, Scene::Settled, "XYZ\r\n", ""},
  });
}

// The "AK, error code" setting: control commands acknowledge, unknown ones
// are refused in words.
TEST(FamilyAgreement, AandDAcknowledgesWithItsSettingOn) {
  // These rows need a dialect configured differently from the one exchange() builds, so they have
  // their own loop instead of using Sample.
  const struct {
    const char* name;
    std::string sent;
    std::string answer;
  } cases[] = {
      {"zero", "Z\r\n", "\x06"},
      {"re-zero acknowledges twice", "R\r\n", "\x06\x06"},
      {"tare", "T\r\n", "\x06"},
      {"preset tare", "PT:00001.50 kg\r\n", "\x06"},
      {"bad preset", "PT:x kg\r\n", "EC,E06\r\n"},
      {"undefined", "XYZ\r\n", "EC,E01\r\n"},
  };
  for (const auto& c : cases) {
    // A load of 0.1 on a scale of 30, set at both times, is settled and close to zero, so zeroing
    // and taring can be granted at once.
    ScaleModel model(scale("kg", 2, 30));
    model.setLoad(0.1, 0.0);
    model.setLoad(0.1, kNow);
    DialectConfig config;
    // This has to be set before the dialect is made, because the config is passed at construction.
    config.acknowledge = true;
    const std::unique_ptr<Dialect> dialect = makeAdDialect(config);
    DialectOutput out;
    // No tick follows, so the acknowledgements have to come out of receive itself.
    dialect->receive(c.sent, model, kNow, out);
    std::string bytes;
    for (const Reply& reply : out.replies) bytes += reply.bytes;
    EXPECT_EQ(printable(bytes), printable(c.answer)) << c.name;
  }
}

}  // namespace
}  // namespace pondrix::sim
