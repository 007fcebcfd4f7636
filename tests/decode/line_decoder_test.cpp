/*
 * Hands single lines to the decoder and looks at what they leave in the measurement store, the
 * daily log and the stream for identification counts. The leading bytes and the length choose the
 * path: "=+" with exactly 30 bytes is a weight line, 'L' a settings reply and 'C' an
 * identification reply. Fields are cut by position, and a NUL ends the text early, so many tests
 * place one to see which fields survive.
 */
#include "decode/line_decoder.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "log/daily_log.h"
#include "log/messages.h"
#include "support/gbk.h"
#include "support/log_file.h"
#include "support/scale_lines.h"
#include "support/temp_dir.h"

namespace pondrix {
namespace {

using test::LineBuffer;
using test::weightLine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LineDecoderTest : public ::testing::Test {
 protected:
  LineDecoderTest()
      : countOutput_(std::tmpfile()), decoder_(store_, log_, countOutput_, std::chrono::milliseconds(0)) {}
  // This runs before decoder_ is destroyed, so the decoder must not touch the file in its own
  // destructor.
  ~LineDecoderTest() override { std::fclose(countOutput_); }

  void feed(const std::string& bytes) {
    LineBuffer line(bytes);
    decoder_.handleLine(line.data.data(), line.count);
  }
  std::string countsWritten() {
    // The stream was last written to, and C requires a reposition before it is read.
    std::rewind(countOutput_);
    std::string text;
    // The result is kept as an int so that EOF stays distinct from a 0xFF byte.
    for (int c; (c = std::fgetc(countOutput_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::vector<std::string> logged() { return test::logMessages(dir_.path()); }
  // Tare, net, unit and status as stored, in that order.
  std::vector<std::optional<std::string>> storedFields() const {
    const Measurement stored = store_.snapshot();
    return {stored.tare, stored.net, stored.unit, stored.status};
  }

  test::TempDir dir_;
  DailyLog log_{dir_.path()};
  MeasurementStore store_;
  std::FILE* countOutput_;
  LineDecoder decoder_;
};

TEST_F(LineDecoderTest, WeightLineStoresFieldsAndLogsThem) {
  feed(weightLine("  1.500", "  12.345", "kg", "ZNG S"));
  EXPECT_THAT(storedFields(), ElementsAre("  1.500", "  12.345", "kg", "ZNG S"));
  EXPECT_THAT(logged(), ElementsAre(test::toGbk(u8"解析的数据") +
                                    " netVlaue data:   12.345 tare  value:  1.500 weight unit:kg"));
}

// Only the frame is checked, not the contents: letters are stored where digits are expected.
TEST_F(LineDecoderTest, WeightFieldsAreTakenWhateverTheyHold) {
  feed(weightLine("abcdefg", "hijklmno", "pq", "rstuv"));
  EXPECT_THAT(storedFields(), ElementsAre("abcdefg", "hijklmno", "pq", "rstuv"));
}

TEST_F(LineDecoderTest, LinesThatAreNotWeightLinesAreIgnored) {
  const std::string line = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  // In turn: one byte short, one byte long, a wrong second byte, a bare CR, nothing at all and a
  // wrong first byte.
  for (const std::string& other : {line.substr(1), line + "x", std::string("=-") + line.substr(2),
                                   std::string("\r"), std::string(), std::string("Z") + line.substr(1)}) {
    feed(other);
  }
  EXPECT_FALSE(store_.snapshot().net.has_value());
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(LineDecoderTest, NulInsideWeightLineStoresWhatFitsThenLogsParseError) {
  // Gives the store earlier values, so that fields the broken line cannot deliver can be seen to
  // stay.
  feed(weightLine("  0.000", "  99.000", "lb", "ZNG S"));
  std::string line = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  // The net starts at position 10, so two blanks remain of it. The unit and status start past the
  // end of the text; cutting there fails, and "lb" stays.
  line[12] = '\0';
  feed(line);
  const Measurement stored = store_.snapshot();
  EXPECT_EQ(stored.tare, "  1.500");
  EXPECT_EQ(stored.net, "  ");
  EXPECT_EQ(stored.status, "ZNG S");  // previous values
  EXPECT_EQ(stored.unit, "lb");
  EXPECT_EQ(logged().back(), test::toGbk(u8"解析错误"));
}

TEST_F(LineDecoderTest, NulRightAtAFieldStartGivesAnEmptyField) {
  std::string line = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  // A start equal to the text's length still gives an empty field; the next field starts beyond
  // it, and that is the parse error.
  line[10] = '\0';  // the text ends exactly where the net starts
  feed(line);
  EXPECT_EQ(store_.snapshot().net, "");
  EXPECT_EQ(logged().back(), test::toGbk(u8"解析错误"));
}

// As with std::string::substr, a length past the end is clipped, so 4 and 7 give "ef". Start 6 of
// six characters gives an empty text, and start 7 throws.
TEST(CutField, FollowsTheSubstringRule) {
  const LineBuffer line(std::string("abcdef"));
  EXPECT_EQ(cutField(line.data.data(), 0, 3), "abc");
  EXPECT_EQ(cutField(line.data.data(), 4, 7), "ef");
  EXPECT_EQ(cutField(line.data.data(), 6, 2), "");
  try {
    cutField(line.data.data(), 7, 1);
    FAIL() << "expected out of range";
  } catch (const std::out_of_range& failure) {
    EXPECT_STREQ(failure.what(), "Position is out of range.");
  }
}

TEST_F(LineDecoderTest, SettingsLineFillsTheSeventeenFields) {
  std::string line(66, '-');
  line[0] = 'L';
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    const SettingsField& field = kSettingsLayout[i];
    // Each field is filled with its own letter, field 0 with A up to field 16 with Q, while the
    // gaps keep '-'. A field cut at the wrong place would show a foreign character.
    for (std::size_t k = 0; k < field.width; ++k) line[field.position + k] = static_cast<char>('A' + i);
  }
  line[65] = '\r';
  feed(line);
  const SettingsRecord record = store_.settings();
  EXPECT_EQ(record.field(0), "A");
  EXPECT_EQ(record.field(2), "CCCCCCC");
  EXPECT_EQ(record.field(13), "NNNNNNN");
  EXPECT_EQ(record.field(16), "Q");
  EXPECT_THAT(logged(), IsEmpty());
}

// Fields that start past the end are emptied here, not kept as in a broken weight line, so none of
// the 7s may remain.
TEST_F(LineDecoderTest, ShortSettingsLineEmptiesEveryField) {
  std::string full(66, '7');
  full[0] = 'L';
  feed(full);
  feed("L\r");
  const SettingsRecord record = store_.settings();
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) EXPECT_EQ(record.field(i), "") << i;
}

// Position 7 is the first field and 11 the third. The third is seven wide but ends at the NUL
// after 'x', so the 'y' is not taken.
TEST_F(LineDecoderTest, SettingsFieldsKeepCrAndStopAtNul) {
  std::string line(64, ' ');
  line[0] = 'L';
  line[7] = '\r';
  line[11] = 'x';
  line[12] = '\0';
  line[13] = 'y';
  feed(line);
  EXPECT_EQ(store_.settings().field(0), "\r");
  EXPECT_EQ(store_.settings().field(2), "x");
}

// The count covers the whole line with its CR: four characters of "CNT:", seven of code and one CR
// make 12.
TEST_F(LineDecoderTest, IdentificationReplyStoresCodeAndPrintsCount) {
  feed("CNT:1234567\r");
  EXPECT_EQ(store_.identification(), "1234567");
  EXPECT_EQ(countsWritten(), "12\n");
  EXPECT_THAT(logged(), ElementsAre(test::toGbk(u8"内码:") + "1234567"));
}

TEST_F(LineDecoderTest, IdentificationReplyTooShortKeepsTheCode) {
  feed("C\r");  // nothing stored yet: logs the bare label
  feed("CNT:1234567\r");
  // Ten bytes end before the seven characters from position 4 are complete. The old code stays and
  // is logged again.
  feed("CNT:12345\r");  // count 10
  EXPECT_EQ(store_.identification(), "1234567");
  EXPECT_EQ(countsWritten(), "2\n12\n10\n");
  const std::string label = test::toGbk(u8"内码:");
  EXPECT_THAT(logged(), ElementsAre(label, label + "1234567", label + "1234567"));
}

// The code is positions 4 to 10 whatever they hold, so with eleven bytes the CR becomes its
// seventh character.
TEST_F(LineDecoderTest, IdentificationReplyOfElevenTakesTheCr) {
  feed("CNT:123456\r");
  EXPECT_EQ(store_.identification(), std::string("123456\r"));
}

// Adversarial lines: any bytes, any count, NULs anywhere. The decoder must
// neither crash nor read past the buffer (the sanitizer builds check that).
TEST_F(LineDecoderTest, SurvivesArbitraryLines) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(12345);
  const unsigned char leads[] = {'=', 'L', 'C', 0, '\r'};
  for (int round = 0; round < 2000; ++round) {
    test::LineBuffer line(std::string{});
    // Random lengths would seldom hit the 30 bytes of a weight line, so every third round uses
    // that length. The others stay below the buffer size.
    line.count = round % 3 == 0 ? 30 : random() % kLineBufferSize;
    for (std::size_t i = 0; i < line.count; ++i) line.data[i] = static_cast<unsigned char>(random());
    if (line.count > 0) line.data[0] = leads[random() % 5];
    if (line.count > 1 && round % 2 == 0) line.data[1] = '+';
    decoder_.handleLine(line.data.data(), line.count);
  }
  const Measurement stored = store_.snapshot();
  EXPECT_LE(stored.tare.value_or("").size(), 7u);
  EXPECT_LE(stored.net.value_or("").size(), 8u);
  EXPECT_LE(stored.unit.value_or("").size(), 2u);
  EXPECT_LE(stored.status.value_or("").size(), 5u);
  // Either no code was stored, and the seven blanks stand in, or the stored one has exactly seven
  // characters. The fields above may be shorter, because a NUL can cut them.
  EXPECT_EQ(store_.identification().value_or(std::string(7, ' ')).size(), 7u);
}

}  // namespace
}  // namespace pondrix
