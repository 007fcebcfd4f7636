// What each line does for the compatibility functions: the fields the
// decoder keeps, the replies they answer from, the log, the count on the
// host's output.
#include "compat/line_effects.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "compat/latest_replies.h"
#include "log/daily_log.h"
#include "log/messages.h"
#include "protocol/pondrix_format.h"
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

class LineEffectsTest : public ::testing::Test {
 protected:
  LineEffectsTest()
      : countOutput_(std::tmpfile()),
        effects_(format_, replies_, log_, countOutput_, std::chrono::milliseconds(0)) {}
  ~LineEffectsTest() override { std::fclose(countOutput_); }

  void feed(const std::string& bytes) {
    LineBuffer line(bytes);
    feedLine(line);
  }
  void feedLine(const LineBuffer& line) {
    const DecodedFrame decoded = format_.decode(line.data.data(), line.count);
    effects_.onFrame(line.data.data(), line.count, decoded);
  }
  std::string countsWritten() {
    std::rewind(countOutput_);
    std::string text;
    for (int c; (c = std::fgetc(countOutput_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::vector<std::string> logged() { return test::logMessages(dir_.path()); }
  // Tare, net, unit and status as stored, in that order.
  std::vector<std::optional<std::string>> storedFields() const {
    const Measurement stored = format_.fields();
    return {stored.tare, stored.net, stored.unit, stored.status};
  }

  test::TempDir dir_;
  DailyLog log_{dir_.path()};
  PondrixFormat format_;
  LatestReplies replies_;
  std::FILE* countOutput_;
  LineEffects effects_;
};

TEST_F(LineEffectsTest, WeightLineStoresFieldsAndLogsThem) {
  feed(weightLine("  1.500", "  12.345", "kg", "ZNG S"));
  EXPECT_THAT(storedFields(), ElementsAre("  1.500", "  12.345", "kg", "ZNG S"));
  EXPECT_STREQ(replies_.weight().netText, "12.345");
  EXPECT_THAT(logged(), ElementsAre(test::toGbk(u8"解析的数据") +
                                    " netVlaue data:   12.345 tare  value:  1.500 weight unit:kg"));
}

TEST_F(LineEffectsTest, WeightFieldsAreTakenWhateverTheyHold) {
  feed(weightLine("abcdefg", "hijklmno", "pq", "rstuv"));
  EXPECT_THAT(storedFields(), ElementsAre("abcdefg", "hijklmno", "pq", "rstuv"));
}

TEST_F(LineEffectsTest, LinesThatAreNotWeightLinesAreIgnored) {
  const std::string line = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  for (const std::string& other : {line.substr(1), line + "x", std::string("=-") + line.substr(2),
                                   std::string("\r"), std::string(), std::string("Z") + line.substr(1)}) {
    feed(other);
  }
  EXPECT_FALSE(format_.fields().net.has_value());
  EXPECT_STREQ(replies_.weight().netText, "");
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(LineEffectsTest, NulInsideWeightLineStoresWhatFitsThenLogsParseError) {
  feed(weightLine("  0.000", "  99.000", "lb", "ZNG S"));
  std::string line = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  line[12] = '\0';
  feed(line);
  const Measurement stored = format_.fields();
  EXPECT_EQ(stored.tare, "  1.500");
  EXPECT_EQ(stored.net, "  ");
  EXPECT_EQ(stored.status, "ZNG S");  // previous values
  EXPECT_EQ(stored.unit, "lb");
  // The functions answer from what the cut line left: no net of full width.
  const ReadingValues answered = replies_.weight();
  EXPECT_STREQ(answered.netText, "");
  EXPECT_STREQ(answered.tareText, "1.500");
  EXPECT_STREQ(answered.unit, "lb");
  EXPECT_EQ(logged().back(), test::toGbk(u8"解析错误"));
}

TEST_F(LineEffectsTest, NulRightAtAFieldStartGivesAnEmptyField) {
  std::string line = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  line[10] = '\0';  // the text ends exactly where the net starts
  feed(line);
  EXPECT_EQ(format_.fields().net, "");
  EXPECT_EQ(logged().back(), test::toGbk(u8"解析错误"));
}

// A field is the substring rule's: up to its width of the text (which ends
// at the first NUL), empty where the text ends at its start, and no field at
// all (the previous line's stays) where it would start past the text's end.
TEST_F(LineEffectsTest, FieldsFollowTheSubstringRule) {
  const std::string full = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  const struct {
    std::size_t nulAt;
    std::vector<std::optional<std::string>> fields;  // tare, net, unit, status
  } cases[] = {
      {5, {"  1", "  99.000", "lb", "Z G S"}},       // tare cut to 3; net starts past the end
      {9, {"  1.500", "  99.000", "lb", "Z G S"}},   // the tare whole; net at 10 > 9
      {10, {"  1.500", "", "lb", "Z G S"}},          // net starts where the text ends
      {19, {"  1.500", "  12.345", "lb", "Z G S"}},  // status at 21 > 19; the unit is cut after it
      {21, {"  1.500", "  12.345", "kg", ""}},       // unit whole, status empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nulAt);
    feed(weightLine("  0.000", "  99.000", "lb", "Z G S"));
    std::string line = full;
    line[c.nulAt] = '\0';
    feed(line);
    EXPECT_EQ(storedFields(), c.fields);
  }
}

TEST_F(LineEffectsTest, SettingsLineFillsTheSeventeenFields) {
  std::string line(66, '-');
  line[0] = 'L';
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    const SettingsField& field = kSettingsLayout[i];
    for (std::size_t k = 0; k < field.width; ++k) line[field.position + k] = static_cast<char>('A' + i);
  }
  line[65] = '\r';
  feed(line);
  const SettingsRecord record = replies_.settings();
  EXPECT_EQ(record.field(0), "A");
  EXPECT_EQ(record.field(2), "CCCCCCC");
  EXPECT_EQ(record.field(13), "NNNNNNN");
  EXPECT_EQ(record.field(16), "Q");
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(LineEffectsTest, ShortSettingsLineEmptiesEveryField) {
  std::string full(66, '7');
  full[0] = 'L';
  feed(full);
  feed("L\r");
  const SettingsRecord record = replies_.settings();
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) EXPECT_EQ(record.field(i), "") << i;
}

TEST_F(LineEffectsTest, SettingsFieldsKeepCrAndStopAtNul) {
  std::string line(64, ' ');
  line[0] = 'L';
  line[7] = '\r';
  line[11] = 'x';
  line[12] = '\0';
  line[13] = 'y';
  feed(line);
  EXPECT_EQ(replies_.settings().field(0), "\r");
  EXPECT_EQ(replies_.settings().field(2), "x");
}

TEST_F(LineEffectsTest, IdentificationReplyStoresCodeAndPrintsCount) {
  feed("CNT:1234567\r");
  EXPECT_EQ(replies_.identification(), "1234567");
  EXPECT_EQ(countsWritten(), "12\n");
  EXPECT_THAT(logged(), ElementsAre(test::toGbk(u8"内码:") + "1234567"));
}

TEST_F(LineEffectsTest, IdentificationReplyTooShortKeepsTheCode) {
  feed("C\r");  // nothing stored yet: logs the bare label
  feed("CNT:1234567\r");
  feed("CNT:12345\r");  // count 10
  EXPECT_EQ(replies_.identification(), "1234567");
  EXPECT_EQ(countsWritten(), "2\n12\n10\n");
  const std::string label = test::toGbk(u8"内码:");
  EXPECT_THAT(logged(), ElementsAre(label, label + "1234567", label + "1234567"));
}

TEST_F(LineEffectsTest, IdentificationReplyOfElevenTakesTheCr) {
  feed("CNT:123456\r");
  EXPECT_EQ(replies_.identification(), std::string("123456\r"));
}

// Adversarial lines: any bytes, any count, NULs anywhere. The decoder must
// neither crash nor read past the buffer (the sanitizer builds check that).
TEST_F(LineEffectsTest, SurvivesArbitraryLines) {
  std::mt19937 random(12345);
  const unsigned char leads[] = {'=', 'L', 'C', 0, '\r'};
  for (int round = 0; round < 2000; ++round) {
    test::LineBuffer line(std::string{});
    line.count = round % 3 == 0 ? 30 : random() % kLineBufferSize;
    for (std::size_t i = 0; i < line.count; ++i) line.data[i] = static_cast<unsigned char>(random());
    if (line.count > 0) line.data[0] = leads[random() % 5];
    if (line.count > 1 && round % 2 == 0) line.data[1] = '+';
    feedLine(line);
  }
  const Measurement stored = format_.fields();
  EXPECT_LE(stored.tare.value_or("").size(), 7u);
  EXPECT_LE(stored.net.value_or("").size(), 8u);
  EXPECT_LE(stored.unit.value_or("").size(), 2u);
  EXPECT_LE(stored.status.value_or("").size(), 5u);
  EXPECT_EQ(replies_.identification().value_or(std::string(7, ' ')).size(), 7u);
}

}  // namespace
}  // namespace pondrix
