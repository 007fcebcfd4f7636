#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "compat/latest_replies.h"
#include "compat/readings.h"
#include "compat/scale_commands.h"
#include "compat/text_pool.h"
#include "device/serial_port.h"
#include "log/daily_log.h"
#include "protocol/command_builder.h"
#include "protocol/pondrix_format.h"
#include "serial/fake_device.h"
#include "support/temp_dir.h"

namespace pondrix {
namespace {

using test::FakeLine;

// The decimals shape the text before the cut to nine characters: 1.5 with 3 gives 1.500, while
// 15.4 with 0 goes out as 15 and loses its fraction.
TEST(CommandBuilder, ValueCommandsCarryTheCutValueText) {
  const struct {
    std::string_view head;
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {command::kPresetTareHead, 1.5, 3, "pTARE:1.500#\r\n"},
      {command::kCalibrationHead, 15.0, 2, "KCAL:15.00#\r\n"},
      {command::kPresetTareHead, -2.5, 1, "pTARE:-2.5#\r\n"},
      {command::kPresetTareHead, 1234567.0, 3, "pTARE:1234567.0#\r\n"},
      {command::kCalibrationHead, 15.4, 0, "KCAL:15#\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(valueCommand(c.head, c.value, c.decimals), c.expected);
}

TEST(CommandBuilder, ValueCommandsStayBoundedForAnyDouble) {
  const double values[] = {std::nan(""),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           1e300,
                           -1e300,
                           -0.0,
                           std::numeric_limits<double>::denorm_min()};
  for (const double value : values) {
    for (int decimals = 0; decimals <= 7; ++decimals) {
      const std::string bytes = valueCommand(command::kPresetTareHead, value, decimals);
      // At most nine characters of value text, plus the three of the closing "#\r\n".
      EXPECT_LE(bytes.size(), command::kPresetTareHead.size() + 9 + 3);
      EXPECT_EQ(bytes.substr(bytes.size() - 3), "#\r\n");
    }
  }
}

// Seventeen empty fields leave only their closing '#' signs. The XOR of "SETALL:" is 0x39, and an
// odd number of '#' (0x23) turns it into 0x1A.
TEST(CommandBuilder, SettingsCommandWithEmptyFields) {
  EXPECT_EQ(settingsCommand(SettingsRecord{}), "SETALL:" + std::string(17, '#') + "\x1A" + "#\r\n");
}

TEST(CommandBuilder, SettingsCheckByteIsTheXorOfEverythingBeforeIt) {
  SettingsRecord record;
  const char* values[] = {"1", "2", "1234567", "#\r\n",   "9", "A", "B", "C", "D",
                          "E", "F", "G",       "7654321", "x", "y", "z", "0"};
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    // copy() stops at the field's width and writes no terminator. The fourth value holds "#\r\n"
    // itself, so the check byte is tested with terminator bytes inside a field.
    std::string(values[i]).copy(record.fields[i].data(), kSettingsLayout[i].width);
  }
  const std::string bytes = settingsCommand(record);
  ASSERT_GE(bytes.size(), 4u);
  // The last four bytes are the check byte and "#\r\n"; what is left is the part the check covers.
  const std::string body = bytes.substr(0, bytes.size() - 4);
  unsigned char check = 0;
  for (const char c : body) check ^= static_cast<unsigned char>(c);
  EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 4]), check);
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "#\r\n");
  EXPECT_LT(bytes.size(), command::kBufferSize);
  // Seven characters of head, two for each of the first two fields with their '#', and six of the
  // third field's seven.
  EXPECT_EQ(body.substr(0, 17), "SETALL:1#2#123456");
}

TEST(CommandBuilder, CheckByteCanBeNulAndTravelsAsItIs) {
  // Fields chosen so the XOR of the command so far is 0.
  SettingsRecord record;
  const std::string head = "SETALL:" + std::string(17, '#');
  const unsigned char check = checkByte(head);
  // The check of the bare head is 0x1A. Putting that same byte into the first field XORs it in
  // once more, and 0x1A ^ 0x1A is 0.
  record.fields[0][0] = static_cast<char>(check);
  const std::string bytes = settingsCommand(record);
  EXPECT_EQ(bytes[bytes.size() - 4], '\0');
  EXPECT_EQ(bytes.size(), head.size() + 1 + 4);
}

class ScaleCommandsTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeLine> line_ = std::make_shared<FakeLine>();
  SerialPort port_{test::fakeOpener(line_)};
  LatestReplies replies_;
  TextPool texts_;
  test::TempDir dir_;
  DailyLog log_{dir_.path()};
  Readings readings_{replies_, texts_, log_};
  ScaleCommands commands_{port_, replies_, texts_, readings_};

  // The point number is what the last weight GetStringWeight saw.
  void useDecimalsOf(const std::string& net) {
    Measurement line;
    line.net = net;
    replies_.setWeight(readingValuesOf(line));
    ASSERT_NE(readings_.stringWeight(), nullptr);
  }
};

TEST_F(ScaleCommandsTest, NothingIsSentWithoutAPort) {
  EXPECT_FALSE(commands_.send(command::kZero));
  EXPECT_FALSE(commands_.presetTare(1.0));
  EXPECT_EQ(commands_.identify(), nullptr);
  EXPECT_FALSE(commands_.resendSettings());
  EXPECT_EQ(line_->written(), "");
}

TEST_F(ScaleCommandsTest, SendsEachCommandWhole) {
  ASSERT_TRUE(port_.openDevice("scale"));
  for (std::string_view fixed : {command::kZero, command::kForceZero, command::kTare,
                                 command::kRequestSettings, command::kZeroPoint}) {
    EXPECT_TRUE(commands_.send(fixed));
  }
  // Two decimals in the net make the 15 below go out as 15.00.
  useDecimalsOf("   12.34");
  EXPECT_TRUE(commands_.calibrate(15));
  EXPECT_EQ(line_->written(), "Z4\r\nZ5\r\nT3\r\nGETALL\r\nJCAL0:\r\nKCAL:15.00#\r\n");
}

TEST_F(ScaleCommandsTest, IdentifyReturnsTheCodeOfTheLastReply) {
  ASSERT_TRUE(port_.openDevice("scale"));
  EXPECT_EQ(commands_.identify(), nullptr);
  replies_.setIdentification("1234567");
  const char* code = commands_.identify();
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(code, "1234567");
  replies_.setIdentification("7654321");
  EXPECT_STREQ(commands_.identify(), "7654321");
  EXPECT_STREQ(code, "1234567");
  EXPECT_EQ(line_->written(), "CNT:00\r\nCNT:00\r\nCNT:00\r\n");
  line_->writeFails = true;
  EXPECT_EQ(commands_.identify(), nullptr);
}

// The stored record goes out right after the request, with no wait for a reply. None has arrived
// here, so all the fields are empty.
TEST_F(ScaleCommandsTest, ResendSettingsAsksThenSendsTheLastRecord) {
  ASSERT_TRUE(port_.openDevice("scale"));
  EXPECT_TRUE(commands_.resendSettings());
  EXPECT_EQ(line_->written(), "GETALL\r\nSETALL:" + std::string(17, '#') + "\x1A#\r\n");
}

}  // namespace
}  // namespace pondrix
