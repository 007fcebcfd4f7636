/*
 * Checks how CommandParser cuts a byte stream into commands. Bytes go in through feed(), whole or
 * in random pieces, and the tests compare the kinds, values, fields and raw bytes that come out.
 * The common thread is that noise and malformed input appear as Unknown commands with their bytes
 * kept, and do not hide the valid commands after them. A parser holds unfinished input between
 * calls, so each case starts with a fresh one.
 */
#include "sim/command_parser.h"

#include <gmock/gmock.h>

#include <random>

namespace pondrix::sim {
namespace {

using ::testing::ElementsAreArray;

std::vector<CommandKind> kinds(const std::vector<Command>& commands) {
  std::vector<CommandKind> out;
  for (const Command& command : commands) out.push_back(command.kind);
  return out;
}

// Builds a complete SETALL command. The check byte is taken over the prefix and the fields with
// their '#', so it must be computed before the closing '#' and line end are added.
std::string setAll(const SettingsFields& fields) {
  std::string bytes(cmd::kSetAll);
  for (const std::string& field : fields) bytes += field + "#";
  bytes += static_cast<char>(checkByte(bytes));
  return bytes + "#\r\n";
}

// Feeds bytes in pieces of random sizes, including single bytes.
std::vector<Command> feedInPieces(const std::string& bytes, std::uint64_t seed) {
  // One parser takes all the pieces, since a command cut in two is completed only by what it kept
  // from the earlier call.
  CommandParser parser;
  std::mt19937_64 random(seed);
  std::vector<Command> out;
  for (std::size_t at = 0; at < bytes.size();) {
    // Sizes from 1 to 9 cut inside prefixes, fields and line ends. The last piece may be shorter:
    // substr clips it, and at then passes the end and stops the loop.
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 9)(random);
    for (Command& c : parser.feed(std::string_view(bytes).substr(at, size))) out.push_back(std::move(c));
    at += size;
  }
  return out;
}

// Each input must give exactly one command, with value 0 where it carries no number. Two bytes
// after "CNT:" belong to the command even when they are CR LF or zeros; the case with zeros needs
// its length of 8, because a plain literal would end at the first one.
TEST(CommandParser, SingleCommands) {
  const struct {
    std::string bytes;
    CommandKind kind;
    double value;
  } cases[] = {
      {"Z4\r\n", CommandKind::Zero, 0},
      {"Z5\r\n", CommandKind::ForceZero, 0},
      {"T3\r\n", CommandKind::Tare, 0},
      {"GETALL\r\n", CommandKind::Settings, 0},
      {"JCAL0:\r\n", CommandKind::ZeroPoint, 0},
      {"CNT:00\r\n", CommandKind::Identify, 0},
      {std::string("CNT:\r\n\r\n"), CommandKind::Identify, 0},
      {std::string("CNT:\0\0\r\n", 8), CommandKind::Identify, 0},
      {"pTARE:1.500#\r\n", CommandKind::PresetTare, 1.5},
      {"pTARE:-2.5#\r\n", CommandKind::PresetTare, -2.5},
      {"KCAL:15#\r\n", CommandKind::Calibrate, 15},
      {"KCAL:0.12#\r\n", CommandKind::Calibrate, 0.12},
  };
  for (const auto& c : cases) {
    CommandParser parser;
    const std::vector<Command> got = parser.feed(c.bytes);
    ASSERT_EQ(got.size(), 1u) << c.bytes;
    EXPECT_EQ(got[0].kind, c.kind) << c.bytes;
    EXPECT_EQ(got[0].value, c.value) << c.bytes;
    EXPECT_EQ(got[0].bytes, c.bytes);
  }
}

// Near misses: wrong letter case, stray spaces, a missing or doubled '#', and number forms such as
// nan and 1e5. Each comes out as one Unknown with all its bytes, an empty line included.
TEST(CommandParser, MalformedAndUnknownCommandsAreUnknown) {
  const char* cases[] = {
      "Z6\r\n",         "z4\r\n",        "T3 \r\n",         "GETAL\r\n",      "pTARE:#\r\n",
      "pTARE:abc#\r\n", "pTARE:1.5\r\n", "pTARE: 1.5#\r\n", "KCAL:1.5##\r\n", "KCAL:nan#\r\n",
      "KCAL:1e5#\r\n",  "\r\n",          "SETALL:\r\n",     "SETALL:12#\r\n",
  };
  for (const char* bytes : cases) {
    CommandParser parser;
    const std::vector<Command> got = parser.feed(bytes);
    ASSERT_EQ(got.size(), 1u) << bytes;
    EXPECT_EQ(got[0].kind, CommandKind::Unknown) << bytes;
    EXPECT_EQ(got[0].bytes, bytes);
  }
}

TEST(CommandParser, AnyFragmentsAndNoiseBetweenCommands) {
  SettingsFields fields;
  fields[0] = "2";
  fields[3] = "0\r\n0\r\n0";  // a width-7 field may hold CR LF
  const std::string stream = std::string("Z4\r\n") + "\x01\xff\r\n" + "T3\r\n" + setAll(fields) +
                             "garbage\r\n" + "pTARE:2.50#\r\n" + "CNT:00\r\n" + setAll(SettingsFields{}) +
                             "GETALL\r\n";
  const std::vector<CommandKind> expected = {
      CommandKind::Zero,     CommandKind::Unknown, CommandKind::Tare,
      CommandKind::SetAll,   CommandKind::Unknown, CommandKind::PresetTare,
      CommandKind::Identify, CommandKind::SetAll,  CommandKind::Settings,
  };
  // The same stream is cut in twenty ways and must give the same nine commands each time. Indexes
  // 3 and 7 are the two SETALLs, the first with CR LF inside a field that must not end it.
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    const std::vector<Command> got = feedInPieces(stream, seed);
    ASSERT_THAT(kinds(got), ElementsAreArray(expected)) << seed;
    EXPECT_EQ(got[3].fields, fields);
    EXPECT_TRUE(got[3].checkValid);
    EXPECT_TRUE(got[7].checkValid);
  }
}

TEST(CommandParser, NoiseRightBeforeACommandIsSplitOff) {
  // In the SETALL case the 17 '#' close 17 empty fields, and 0x1A stands in the place of the check
  // byte.
  const struct {
    std::string bytes;
    std::string noise;
    CommandKind kind;
  } cases[] = {
      {"\xffZ4\r\n", "\xff", CommandKind::Zero},
      {"xxpTARE:1.0#\r\n", "xx", CommandKind::PresetTare},
      {"!!CNT:00\r\n", "!!", CommandKind::Identify},
      {std::string(1, '\0') + "SETALL:" + std::string(17, '#') + "\x1A#\r\n", std::string(1, '\0'),
       CommandKind::SetAll},
  };
  // "xxpTARE:1.0#" with its line end must give two commands: an Unknown holding just "xx", then
  // the preset tare.
  for (const auto& c : cases) {
    CommandParser parser;
    const std::vector<Command> got = parser.feed(c.bytes);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, CommandKind::Unknown);
    EXPECT_EQ(got[0].bytes, c.noise);
    EXPECT_EQ(got[1].kind, c.kind);
  }
}

// The broken SETALL ends where Z4 begins. Were the parser to go on waiting for the remaining
// fields, it would take Z4 and T3 as their content.
TEST(CommandParser, ABrokenSetAllDoesNotSwallowTheNextCommand) {
  CommandParser parser;
  const std::vector<Command> got = parser.feed("SETALL:1#2#Z4\r\nT3\r\n");
  ASSERT_THAT(kinds(got), ElementsAreArray({CommandKind::Unknown, CommandKind::Zero, CommandKind::Tare}));
  EXPECT_EQ(got[0].bytes, "SETALL:1#2#");
}

// Once more than kMaxPending bytes wait without a line end, they come out as noise at once, which
// bounds what the parser holds. The late line end gives an Unknown of its own, and Z5 after it is
// still recognised.
TEST(CommandParser, ALongRunWithoutLineEndIsDroppedAsNoise) {
  CommandParser parser;
  const std::vector<Command> noise = parser.feed(std::string(CommandParser::kMaxPending + 50, 'x'));
  ASSERT_EQ(noise.size(), 1u);
  EXPECT_EQ(noise[0].kind, CommandKind::Unknown);
  const std::vector<Command> next = parser.feed("\r\nZ5\r\n");
  EXPECT_THAT(kinds(next), ElementsAreArray({CommandKind::Unknown, CommandKind::ForceZero}));
}

// Whatever arrives, every byte comes out once, in order, in some command.
TEST(CommandParser, RandomInputIsPassedOnByteForByte) {
  // Prefixes, separators, numbers and noise join at random into commands that are whole, cut short
  // or run together.
  const std::vector<std::string> pieces = {"SETALL:", "CNT:", "#",      "\r",  "\n",     "\r\n",
                                           "Z4",      "T3",   "pTARE:", "1.5", "GETALL", std::string(1, '\0'),
                                           "\xff",    "x"};
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    std::mt19937_64 random(seed);
    std::string input;
    while (input.size() < 4000) {
      input += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    std::string output;
    for (const Command& command : feedInPieces(input, seed)) output += command.bytes;
    // The output must be a prefix of the input, as the last bytes may still be waiting in the
    // parser. The next check limits that tail to fewer than kMaxPending bytes.
    EXPECT_EQ(input.compare(0, output.size(), output), 0) << seed;
    EXPECT_GT(output.size(), input.size() - CommandParser::kMaxPending) << seed;
  }
}

TEST(CommandParser, CheckByteMismatchIsReportedNotDropped) {
  std::string bytes = setAll(SettingsFields{});
  // The command ends in check byte, '#', CR and LF, so the fourth byte from the end is the check
  // byte. Flipping one bit there leaves the framing whole, and the command must still come out as
  // SetAll.
  bytes[bytes.size() - 4] ^= 0x40;
  CommandParser parser;
  const std::vector<Command> got = parser.feed(bytes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, CommandKind::SetAll);
  EXPECT_FALSE(got[0].checkValid);
}

}  // namespace
}  // namespace pondrix::sim
