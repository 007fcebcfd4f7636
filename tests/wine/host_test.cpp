// Pondrix.dll driven as a Windows host drives it, against the scale end of a
// COM pair: readings from the lines the scale sends, the bytes of every
// command, replies seen by the next call, the GBK log, the port numbers.
#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <vector>

#include "protocol/settings_record.h"
#include "support/gbk.h"
#include "support/log_file.h"
#include "wine/host_fixture.h"

namespace pondrix::test {
namespace {

// Both lists are sorted, so only their contents count, and a missing, extra or decorated name
// shows as a difference. An export without a name would not appear in the list at all; the
// function count reveals it.
TEST_F(DllHostTest, ExportsExactlyTheTwentyAndTheSessionNamesUndecorated) {
  ExportDirectory table = exportTableOf(dll_.module());
  std::vector<std::string> expected = kExportNames;
  expected.insert(expected.end(), kSessionExportNames.begin(), kSessionExportNames.end());
  std::sort(table.names.begin(), table.names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(table.names, expected);
  EXPECT_EQ(table.functionCount, expected.size()) << "exports by bare ordinal";
}

// Everything the readings report, taken in a host's order: GetStringWeight
// first, since it sets the point number the tare is formatted with.
struct Readings {
  std::optional<std::string> weight;
  std::optional<std::string> tare;
  std::optional<std::string> unit;
  int pointNumber;
  int zero;
  int tared;
  int stable;
  int underRange;
  int overRange;

  // A new field must be added here, in operator<< and in readAll; left out here, a wrong value
  // would pass unseen.
  bool operator==(const Readings& other) const {
    return weight == other.weight && tare == other.tare && unit == other.unit &&
           pointNumber == other.pointNumber && zero == other.zero && tared == other.tared &&
           stable == other.stable && underRange == other.underRange && overRange == other.overRange;
  }
};

std::ostream& operator<<(std::ostream& out, const Readings& r) {
  return out << "{weight " << ::testing::PrintToString(r.weight) << ", tare "
             << ::testing::PrintToString(r.tare) << ", unit " << ::testing::PrintToString(r.unit)
             << ", point " << r.pointNumber << ", zero " << r.zero << ", tared " << r.tared << ", stable "
             << r.stable << ", under " << r.underRange << ", over " << r.overRange << "}";
}

// These are separate calls, so a line arriving between them can mix two readings. With a port
// open, compare the result by polling, as WeightLinesBecomeReadings does. Note that IsLoad
// supplies the under-range flag.
Readings readAll(const PondrixApi& api) {
  Readings r{};
  r.weight = textOf(api.GetStringWeight());
  r.tare = textOf(api.GetTareValue());
  r.unit = textOf(api.GetWeightUnit());
  r.pointNumber = api.GetPointNumer();
  r.zero = api.IsZero();
  r.tared = api.IsTare();
  r.stable = api.IsStable();
  r.underRange = api.IsLoad();
  r.overRange = api.IsOverLoad();
  return r;
}

TEST_F(DllHostTest, ReadingsBeforeAnyLineAreEmpty) {
  // Before the first line the text getters give null, not an empty string, and the point number is
  // already 3.
  const Readings expected{std::nullopt, std::nullopt, std::nullopt, 3, 0, 0, 0, 0, 0};
  EXPECT_EQ(readAll(api()), expected);
}

// The net's decimals set the point number, which then formats the tare: net -3.50 gives 2, so tare
// 1.250 reads "1.25". The 1500 row sets it to 0, and the range rows after it therefore show tare
// "0" for 0.000. In the status, a leading Z means zero, a T in third place means tared, and the
// last character gives stable (S), under (U) or over (O).
TEST_F(DllHostTest, WeightLinesBecomeReadings) {
  struct Case {
    const char* tare;
    const char* net;
    const char* unit;
    const char* status;
    Readings expected;
  };
  // In order: the range rows leave the point number where the row before left it.
  const Case cases[] = {
      {"  0.000", "  12.345", "kg", "ZNG S", {"12.345", "0.000", "kg", 3, 1, 0, 1, 0, 0}},
      {"  1.250", "   -3.50", "lb", "  T M", {"-3.50", "1.25", "lb", 2, 0, 1, 0, 0, 0}},
      {"    250", "    1500", "g ", "Z G S", {"1500", "250", "g ", 0, 1, 0, 1, 0, 0}},
      {"  0.000", "  99.999", "kg", "  G U", {"--UL--", "0", "kg", 0, 0, 0, 0, 1, 0}},
      {"  0.000", "  99.999", "kg", "  G O", {"--OL--", "0", "kg", 0, 0, 0, 0, 0, 1}},
  };
  openLibraryPort(*scale_);
  for (const Case& c : cases) {
    const std::string line = weightLine(c.tare, c.net, c.unit, c.status);
    scale_->send(line);
    Readings seen{};
    // The result is ignored on purpose: on a timeout `seen` holds the last readings, and the
    // comparison below prints them beside the expected ones.
    eventually([&] { return (seen = readAll(api())) == c.expected; });
    EXPECT_EQ(seen, c.expected) << "after " << ::testing::PrintToString(line);
  }
  EXPECT_EQ(api().CloseScale(), 1);
}

// Shared by two tests: with an open port `call` must return 1 and send `bytes`, without one it
// must return 0 and send nothing.
struct CommandCase {
  const char* name;
  std::function<int(const PondrixApi&)> call;
  std::string bytes;
};

// The check byte is the XOR of all bytes before it: "SETALL:" gives 0x39, seventeen '#' leave a
// single 0x23, and 0x39 ^ 0x23 is 0x1A.
const std::string kEmptySettingsCommand = "SETALL:" + std::string(17, '#') + "\x1a" + "#\r\n";

const std::vector<CommandCase>& commandCases() {
  // The value rows rely on the initial point number 3, so no weight may be read before they run:
  // 1.5 becomes "1.500". In the "cut" row 1234567.000 would be eleven characters, and only the
  // first nine are expected.
  static const std::vector<CommandCase> cases = {
      {"Zero", [](const PondrixApi& a) { return a.Zero(); }, "Z4\r\n"},
      {"ForceZero", [](const PondrixApi& a) { return a.ForceZero(); }, "Z5\r\n"},
      {"Tare", [](const PondrixApi& a) { return a.Tare(); }, "T3\r\n"},
      {"GetSettings", [](const PondrixApi& a) { return a.GetSettings(); }, "GETALL\r\n"},
      {"SetZeroPoint", [](const PondrixApi& a) { return a.SetZeroPoint(); }, "JCAL0:\r\n"},
      {"SetPreTare", [](const PondrixApi& a) { return a.SetPreTare(1.5); }, "pTARE:1.500#\r\n"},
      {"SetCalibration", [](const PondrixApi& a) { return a.SetCalibration(15.0); }, "KCAL:15.000#\r\n"},
      {"SetPreTare cut", [](const PondrixApi& a) { return a.SetPreTare(1234567.0); }, "pTARE:1234567.0#\r\n"},
      // Before any settings reply: seventeen empty fields, check byte 0x1A.
      {"SetDeceimalNumber", [](const PondrixApi& a) { return a.SetDeceimalNumber(2); },
       "GETALL\r\n" + kEmptySettingsCommand},
  };
  return cases;
}

TEST_F(DllHostTest, EveryCommandSendsItsExactBytes) {
  openLibraryPort(*scale_);
  for (const CommandCase& c : commandCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(api()), 1);
    expectAtScale(*scale_, c.bytes);
  }
  // GetISN returns text instead of a status, so it is not in the table. It sends its request even
  // when it has nothing to return yet.
  EXPECT_EQ(textOf(api().GetISN()), std::nullopt) << "no identification reply yet";
  expectAtScale(*scale_, "CNT:00\r\n");
  EXPECT_EQ(api().CloseScale(), 1);
}

TEST_F(DllHostTest, CommandsWithoutAnOpenPortFailAndSendNothing) {
  const auto expectNothingSent = [&] {
    for (const CommandCase& c : commandCases()) EXPECT_EQ(c.call(api()), 0) << c.name;
    EXPECT_EQ(api().GetISN(), nullptr);
    EXPECT_EQ(scale_->drain(kQuiet), "");
  };
  {
    SCOPED_TRACE("never opened");
    expectNothingSent();
  }
  openLibraryPort(*scale_);
  EXPECT_EQ(api().CloseScale(), 1);
  {
    SCOPED_TRACE("after CloseScale");
    expectNothingSent();
  }
}

TEST_F(DllHostTest, ValueCommandsUseThePointNumberOfTheLastWeight) {
  openLibraryPort(*scale_);
  // Reading the weight is what moves the point number from 3 to 1, so sendWeight must come before
  // the value commands. 15.0 is then sent as "15.0", not as the "15.000" of the command table.
  sendWeight(*scale_, weightLine("    0.0", "    -2.5", "kg", "  G S"), "-2.5");
  ASSERT_EQ(api().GetPointNumer(), 1);
  EXPECT_EQ(api().SetPreTare(-2.5), 1);
  expectAtScale(*scale_, "pTARE:-2.5#\r\n");
  EXPECT_EQ(api().SetCalibration(15.0), 1);
  expectAtScale(*scale_, "KCAL:15.0#\r\n");
  EXPECT_EQ(api().CloseScale(), 1);
}

using Fields = std::array<std::string, kSettingsFieldCount>;

// Each field must be exactly as wide as its layout entry: replace() with a shorter or longer text
// would change the line's length and shift what follows.
std::string settingsLine(const Fields& fields) {
  std::string line(64, '.');
  line[0] = 'L';
  for (std::size_t i = 0; i < fields.size(); ++i)
    line.replace(kSettingsLayout[i].position, kSettingsLayout[i].width, fields[i]);
  return line + "\r\n";
}

// This is the part the check byte covers, with the '#' after the last field included.
std::string settingsCommandText(const Fields& fields) {
  std::string text = "SETALL:";
  for (const std::string& field : fields) text += field + "#";
  return text;
}

unsigned char xorOf(const std::string& bytes) {
  unsigned char check = 0;
  for (const char c : bytes) check = static_cast<unsigned char>(check ^ static_cast<unsigned char>(c));
  return check;
}

// The check byte goes out raw, not as hex digits, and the closing "#\r\n" is outside the XOR.
std::string settingsCommand(const Fields& fields) {
  const std::string text = settingsCommandText(fields);
  return text + static_cast<char>(xorOf(text)) + "#\r\n";
}

// The same fields with the last one chosen so that the check byte is `check`.
Fields withCheckByte(Fields fields, unsigned char check) {
  // A blank holds the last field's place while the rest is summed; XOR with ' ' takes it out
  // again, and XOR with `check` gives the byte still needed. In the test's base set the rest comes
  // to 0x1E, so LF (0x0A) needs 0x14 and '#' (0x23) needs 0x3D.
  fields[16] = " ";
  const auto last = static_cast<unsigned char>(xorOf(settingsCommandText(fields)) ^ ' ' ^ check);
  EXPECT_NE(last, 0) << "a NUL would end the field";
  fields[16] = std::string(1, static_cast<char>(last));
  return fields;
}

TEST_F(DllHostTest, SettingsReplyIsSentBackWithItsCheckByte) {
  const Fields base = {"1", "2", "0012.50", "0100.00", "3",       "4", "5", "6", "7",
                       "8", "9", "0",       "0000.10", "9999.99", "A", "B", "C"};
  struct Case {
    const char* name;
    Fields fields;
  };
  // Check bytes that a text command could not carry must travel intact too.
  const Case cases[] = {
      {"plain", base},
      {"check byte LF", withCheckByte(base, '\n')},
      {"check byte CR", withCheckByte(base, '\r')},
      {"check byte '#'", withCheckByte(base, '#')},
  };
  openLibraryPort(*scale_);
  // Gives each round its own weight, 1001, 1002 and so on, so the wait cannot be satisfied by the
  // previous round's reading. Four blanks and four digits fill the eight-character net field.
  int marker = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scale_->send(settingsLine(c.fields));
    // Lines are decoded in order: once the weight after it shows, so has the reply.
    const std::string net = "    " + std::to_string(1000 + ++marker);
    sendWeight(*scale_, weightLine("      0", net, "kg", "  G S"), net.substr(4));
    EXPECT_EQ(api().SetDeceimalNumber(0), 1);
    // The scale side does not answer this GETALL, so the fields sent back come from the reply
    // stored earlier.
    expectAtScale(*scale_, "GETALL\r\n" + settingsCommand(c.fields));
  }
  EXPECT_EQ(api().CloseScale(), 1);
}

TEST_F(DllHostTest, IdentificationReplyIsSeenByTheNextCall) {
  openLibraryPort(*scale_);
  EXPECT_EQ(api().GetISN(), nullptr);
  expectAtScale(*scale_, "CNT:00\r\n");

  scale_->send("CNT:1234567\r\n");
  const char* first = nullptr;
  EXPECT_TRUE(eventually([&] { return (first = api().GetISN()) != nullptr; }));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "1234567");

  scale_->send("CNT:7654321\r\n");
  EXPECT_TRUE(eventually([&] { return textOf(api().GetISN()) == "7654321"; }));
  EXPECT_STREQ(first, "1234567") << "a returned code stays unchanged";
  // Each poll of GetISN sent another request, and their number depends on timing, so they are
  // discarded unchecked.
  scale_->drain(kQuiet);
  EXPECT_EQ(api().CloseScale(), 1);
}

TEST_F(DllHostTest, HighPortNumberOpensThroughTheDeviceNamespace) {
  const std::unique_ptr<ScaleSide> high = openScaleSide(1);
  ASSERT_EQ(high->libraryPortNumber(), 12);
  openLibraryPort(*high);
  sendWeight(*high, weightLine("  0.000", "   7.125", "kg", "  G S"), "7.125");
  EXPECT_EQ(api().Tare(), 1);
  expectAtScale(*high, "T3\r\n");
  EXPECT_EQ(scale_->drain(kQuiet), "") << "slot 0 stays silent";
  EXPECT_EQ(api().CloseScale(), 1);
}

TEST_F(DllHostTest, PortReopensAfterCloseScale) {
  openLibraryPort(*scale_);
  sendWeight(*scale_, weightLine("  0.000", "   1.000", "kg", "  G S"), "1.000");
  EXPECT_EQ(api().CloseScale(), 1);
  openLibraryPort(*scale_);
  // The weight differs from the one before closing, so a reading left over from the first session
  // cannot pass.
  sendWeight(*scale_, weightLine("  0.000", "   2.000", "kg", "  G S"), "2.000");
  EXPECT_EQ(api().Zero(), 1);
  expectAtScale(*scale_, "Z4\r\n");
  EXPECT_EQ(api().CloseScale(), 1);
}

// The log's messages with their time stamps cut off, as GBK.
std::vector<std::string> gbkMessages(std::initializer_list<const char*> utf8) {
  std::vector<std::string> messages;
  for (const char* text : utf8) messages.push_back(toGbk(text));
  return messages;
}

// "[YYYY-MM-DD HH:MM:SS] " with digits where the pattern has '9'.
bool hasStamp(const std::string& line) {
  const std::string pattern = "[9999-99-99 99:99:99] ";
  if (line.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // A '9' stands for any digit and other pattern characters must match exactly; text after the
    // stamp is not examined.
    if (pattern[i] == '9' ? !digit : line[i] != pattern[i]) return false;
  }
  return true;
}

TEST_F(DllHostTest, LogIsGbkTextWithCrLfLinesInTheWorkingDirectory) {
  openLibraryPort(*scale_);
  scale_->send(weightLine("  0.000", "  12.345", "kg", "ZNG S"));
  // GetWeightUnit logs nothing while it waits; the unit is stored last.
  ASSERT_TRUE(eventually([&] { return api().GetWeightUnit() != nullptr; }));
  EXPECT_EQ(api().CloseScale(), 1);
  EXPECT_EQ(api().CloseScale(), 1) << "the second close logs nothing";

  // Compared byte for byte, so the spelling in these texts must stay as the library writes it. The
  // net keeps the two leading blanks of its field.
  EXPECT_EQ(
      logMessages(dir_.path()),
      gbkMessages({"线程开始", "串口打开成功！",
                   "解析的数据 netVlaue data:   12.345 tare  value:  0.000 weight unit:kg", "线程关闭成功"}));
  const std::string bytes = readTodaysLog(dir_.path());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  std::size_t start = 0;
  // The split is at LF alone, which leaves the CR at the end of each piece where it can be
  // checked.
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = bytes.substr(start, end - start);
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "bare LF in " << ::testing::PrintToString(line);
    EXPECT_TRUE(hasStamp(line)) << ::testing::PrintToString(line);
  }
  // Spelled out as bytes, so this check does not depend on toGbk, which the comparison above uses.
  EXPECT_NE(bytes.find("\xcf\xdf\xb3\xcc\xb9\xd8\xb1\xd5\xb3\xc9\xb9\xa6"), std::string::npos)
      << "线程关闭成功 as GBK bytes";
}

TEST_F(DllHostTest, PortWithoutDeviceFailsWithoutStartingTheReader) {
  for (const int port : {99, 0, -5, 100000}) {
    EXPECT_EQ(api().OpenPort(port, kBaudRate), -1) << "port " << port;
  }
  // One failure message per attempt and no thread start message, so the reader was not started for
  // any of these ports.
  EXPECT_EQ(logMessages(dir_.path()),
            gbkMessages({"打开串口失败", "打开串口失败", "打开串口失败", "打开串口失败"}));
  EXPECT_EQ(api().CloseScale(), 1);
  EXPECT_EQ(logMessages(dir_.path()).size(), 4u) << "no reader was stopped";
}

TEST_F(DllHostTest, CloseScaleWithoutOpenPortLogsNothing) {
  EXPECT_EQ(api().CloseScale(), 1);
  EXPECT_EQ(api().CloseScale(), 1);
  EXPECT_EQ(readTodaysLog(dir_.path()), "");
}

}  // namespace
}  // namespace pondrix::test
