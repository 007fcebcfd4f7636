// The exported functions called as a host program calls them, against a
// pseudo-terminal playing the scale. The library's state is process-wide, so
// the tests run in order and build on each other only where they say so.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "pondrix.h"
#include "support/gbk.h"
#include "support/log_file.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::onWire;
using test::printable;
using test::toGbk;
using test::weightLine;
using ::testing::Contains;

const std::string kOpenFailed = toGbk(u8"打开串口失败");
const std::string kThreadStart = toGbk(u8"线程开始");
const std::string kThreadClosed = toGbk(u8"线程关闭成功");

class HostTest : public ::testing::Test {
 protected:
  // The library logs into the working directory and lives as long as the
  // process, so the directory does too.
  static const std::string& logDirectory() {
    // Statics are destroyed in reverse order, so the working directory guard ends before the
    // directory it points into is removed.
    static const test::TempDir dir;
    static const test::WorkingDirectory inside(dir.path());
    return dir.path();
  }
  // Runs before the first test, so the library's first log line already lands in the temporary
  // directory.
  static void SetUpTestSuite() { logDirectory(); }
  // Runs while scale_ still exists, so the library lets go of its end before the pseudo-terminal
  // goes away. It also leaves the next test without an open device.
  void TearDown() override { CloseScale(); }

  std::vector<std::string> logged() { return test::logMessages(logDirectory()); }
  void openScale() {
    scale_ = test::openScaleSide();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(OpenDevice(scale_->libraryDevice().c_str(), 9600), 1);
  }

  std::unique_ptr<test::ScaleSide> scale_;
};

// Has to run first: the null readings and the point number 3 hold only while this process has seen
// no weight line.
TEST_F(HostTest, BeforeAnyOpenEverythingAnswersEmptyOrFails) {
  EXPECT_EQ(GetStringWeight(), nullptr);
  EXPECT_EQ(GetTareValue(), nullptr);
  EXPECT_EQ(GetWeightUnit(), nullptr);
  EXPECT_EQ(GetPointNumer(), 3);
  // The flags are 0 or 1, so a sum of 0 means that none is set; the commands below are added up in
  // the same way.
  EXPECT_EQ(IsZero() + IsTare() + IsStable() + IsLoad() + IsOverLoad(), 0);
  EXPECT_EQ(Zero() + ForceZero() + Tare() + SetZeroPoint() + GetSettings() + SetPreTare(1) +
                SetCalibration(1) + SetDeceimalNumber(2),
            0);
  EXPECT_EQ(GetISN(), nullptr);
  EXPECT_EQ(CloseScale(), 1);
  EXPECT_THAT(logged(), ::testing::ElementsAre(toGbk(u8"net value 数据返回空！")));
}

TEST_F(HostTest, WeightLinesBecomeReadings) {
  openScale();
  // In "ZNT S" the 'Z' means zero, the 'T' in place of a 'G' means tare and the 'S' means stable.
  scale_->send(onWire(weightLine("  1.500", "  12.345", "kg", "ZNT S")));
  // The library's reader decodes the line on its own thread, so the test polls until the weight
  // shows. The other readings are checked only after that.
  ASSERT_TRUE(eventually([] { return printable(GetStringWeight()) == "12.345"; }));
  EXPECT_EQ(GetPointNumer(), 3);
  EXPECT_EQ(printable(GetTareValue()), "1.500");
  EXPECT_EQ(printable(GetWeightUnit()), "kg");
  EXPECT_EQ(IsZero(), 1);
  EXPECT_EQ(IsTare(), 1);
  EXPECT_EQ(IsStable(), 1);
  // The 'O' at position 4 makes the weight read --OL--, whatever the net field holds.
  scale_->send(onWire(weightLine("  0.000", "  -00.50", "lb", "  G O")));
  ASSERT_TRUE(eventually([] { return printable(GetStringWeight()) == "--OL--"; }));
  EXPECT_EQ(IsOverLoad(), 1);
  EXPECT_EQ(IsStable(), 0);
  EXPECT_EQ(printable(GetWeightUnit()), "lb");
  const std::string entry =
      toGbk(u8"解析的数据") + " netVlaue data:   12.345 tare  value:  1.500 weight unit:kg";
  EXPECT_THAT(logged(), Contains(entry));
}

// Builds on the test before it: the last line was the overload in lb, and neither closing nor the
// lack of a port clears it.
TEST_F(HostTest, ReadingsSurviveCloseAndReopen) {
  const std::string before = printable(GetStringWeight());
  EXPECT_EQ(CloseScale(), 1);
  EXPECT_EQ(printable(GetStringWeight()), before);
  EXPECT_EQ(printable(GetWeightUnit()), "lb");
}

TEST_F(HostTest, CommandsGoOutByteForByte) {
  openScale();
  scale_->send(onWire(weightLine("  0.000", "   12.50", "kg", "ZNG S")));
  // Reading this weight sets two decimals, which is why -2.5 and 15 go out below as -2.50 and
  // 15.00.
  ASSERT_TRUE(eventually([] { return printable(GetStringWeight()) == "12.50"; }));
  EXPECT_EQ(Zero(), 1);
  EXPECT_EQ(ForceZero(), 1);
  EXPECT_EQ(Tare(), 1);
  EXPECT_EQ(GetSettings(), 1);
  EXPECT_EQ(SetZeroPoint(), 1);
  EXPECT_EQ(SetPreTare(-2.5), 1);
  EXPECT_EQ(SetCalibration(15), 1);
  const std::string expected = "Z4\r\nZ5\r\nT3\r\nGETALL\r\nJCAL0:\r\npTARE:-2.50#\r\nKCAL:15.00#\r\n";
  EXPECT_EQ(scale_->receive(expected.size(), 10s), expected);
}

TEST_F(HostTest, RepliesArriveLaterAndTheNextCallSeesThem) {
  openScale();
  EXPECT_EQ(GetISN(), nullptr);  // the query went out, no reply yet
  // Takes the eight bytes of the query off the line, so they do not mix with later output.
  EXPECT_EQ(scale_->receive(8, 10s), "CNT:00\r\n");
  scale_->send("CNT:7654321\r\n");
  // Each poll sends another query, as GetISN() does on every call. The drain that follows removes
  // them, so the settings bytes can be compared exactly.
  ASSERT_TRUE(eventually([] { return printable(GetISN()) == "7654321"; }));
  scale_->drain(100ms);

  std::string settings(66, ' ');
  settings[0] = 'L';
  // Position 7 is the first settings field and 11 the start of the third, which is seven wide; the
  // other fields stay blank.
  settings[7] = '3';
  std::string("1234567").copy(&settings[11], 7);
  settings[65] = '\r';
  scale_->send(settings + "\n");
  scale_->drain(300ms);
  std::this_thread::sleep_for(300ms);  // the decoder pauses after a settings reply
  // Sends GETALL and then the stored record with its fields as they were received, the first one
  // still 3.
  EXPECT_EQ(SetDeceimalNumber(4), 1);
  std::string fields = "3# #1234567#";
  fields += std::string(7, ' ') + "#";
  // Fields 4 to 11 are one character wide. With three fields before the loop's wide neighbour, two
  // wide and three narrow ones after it, the record has seventeen.
  for (int i = 4; i < 12; ++i) fields += " #";
  fields += std::string(7, ' ') + "#" + std::string(7, ' ') + "#" + " # # #";
  std::string body = "SETALL:" + fields;
  unsigned char check = 0;
  // The check covers the text from "SETALL:" on, not the GETALL request sent ahead of it.
  for (const char c : body) check ^= static_cast<unsigned char>(c);
  const std::string expected = "GETALL\r\n" + body + static_cast<char>(check) + "#\r\n";
  EXPECT_EQ(scale_->receive(expected.size(), 10s), expected);
}

TEST_F(HostTest, MissingPortFailsWithoutStartingAReader) {
  const std::size_t before = logged().size();
  EXPECT_EQ(OpenPort(200, 9600), -1);
  EXPECT_EQ(OpenDevice(nullptr, 9600), -1);
  EXPECT_EQ(OpenDevice("", 9600), -1);
  const auto lines = logged();
  // Each failed open adds exactly one line, and nothing from a reader comes between them.
  EXPECT_EQ(lines.size(), before + 3);
  EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              ::testing::Each(kOpenFailed));
}

TEST_F(HostTest, RejectedBaudRateHoldsTheDeviceUntilClose) {
  scale_ = test::openScaleSide();
  const std::string device = scale_->libraryDevice();
  EXPECT_EQ(OpenDevice(device.c_str(), 12345), -1);
  // The rate is acceptable this time, so the failure can only come from the device still being
  // held.
  EXPECT_EQ(OpenDevice(device.c_str(), 9600), -1);  // still held
  EXPECT_EQ(Zero(), 1);                             // commands reach the held device
  EXPECT_EQ(scale_->receive(4, 10s), "Z4\r\n");
  EXPECT_EQ(CloseScale(), 1);
  EXPECT_EQ(OpenDevice(device.c_str(), 9600), 1);
}

TEST_F(HostTest, SecondOpenOfTheSameDeviceKeepsTheFirstReading) {
  openScale();
  const std::string device = scale_->libraryDevice();
  EXPECT_EQ(OpenDevice(device.c_str(), 9600), -1);
  // Sent after the failed open, so its arrival shows that the first reader is still at work. This
  // weight also stays as the last reading for the tests that follow.
  scale_->send(onWire(weightLine("  0.000", "  77.777", "kg", "ZNG S")));
  EXPECT_TRUE(eventually([] { return printable(GetStringWeight()) == "77.777"; }));
  EXPECT_EQ(CloseScale(), 1);
  EXPECT_EQ(logged().back(), kThreadClosed);
  EXPECT_EQ(OpenDevice(device.c_str(), 9600), 1);  // nothing was orphaned
}

TEST_F(HostTest, CloseTwiceLogsOnce) {
  openScale();
  const std::size_t before = logged().size();
  EXPECT_EQ(CloseScale(), 1);
  EXPECT_EQ(CloseScale(), 1);
  // The first close stops the reader and logs it; the second finds no reader and adds nothing.
  EXPECT_EQ(logged().size(), before + 1);
}

TEST_F(HostTest, AnyArgumentGivesADefinedResult) {
  const int ports[] = {
      0, -1, -100000, 100000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
  const int bauds[] = {0, -9600, std::numeric_limits<int>::max()};
  for (int port : ports) EXPECT_EQ(OpenPort(port, 9600), -1) << port;
  scale_ = test::openScaleSide();
  for (int baud : bauds) {
    EXPECT_EQ(OpenDevice(scale_->libraryDevice().c_str(), baud), -1) << baud;
    // A rejected rate leaves the device held. Without this close the next open would fail for that
    // reason and say nothing about its own rate.
    CloseScale();
  }
  ASSERT_EQ(OpenDevice(scale_->libraryDevice().c_str(), 9600), 1);
  const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, -0.0, 1e300};
  for (double value : values) {
    EXPECT_EQ(SetPreTare(value), 1);
    EXPECT_EQ(SetCalibration(value), 1);
  }
  const std::string sent = scale_->drain(300ms);
  std::size_t start = 0;
  // Splits the output at each CR LF, with start moving to just behind the last terminator found.
  for (std::size_t end; (end = sent.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string command = sent.substr(start, end - start);
    const std::size_t colon = command.find(':');
    ASSERT_NE(colon, std::string::npos) << command;
    // For "KCAL:15.00#" the size is 11 and the colon is at 4, which leaves 5 for the value text.
    EXPECT_LE(command.size() - colon - 2, 9u) << command;  // value text between ':' and '#'
    EXPECT_EQ(command.back(), '#');
  }
  // Holds only if the output ends with a complete terminator, so no command was cut off.
  EXPECT_EQ(start, sent.size());
}

// Several host threads read and command while lines stream in: every
// command reaches the scale whole, every reading is one the scale sent.
TEST_F(HostTest, ConcurrentCallersWhileLinesStream) {
  openScale();
  std::atomic<bool> done{false};
  std::thread streamer([&] {
    for (int i = 0; !done; ++i) {
      scale_->send(onWire(weightLine("  0.000", i % 2 ? "  11.111" : "  22.222", "kg", "ZNG S")));
      std::this_thread::sleep_for(1ms);
    }
  });
  // The last reading left by an earlier test is 77.777. It must be gone before the callers start,
  // or they would count it as a bad reading.
  ASSERT_TRUE(eventually([] { return printable(GetStringWeight()) != "77.777"; }));
  std::atomic<int> commandsSent{0};
  std::atomic<int> badReadings{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string weight = printable(GetStringWeight());
        if (weight != "11.111" && weight != "22.222" && weight != "(null)") ++badReadings;
        GetTareValue();
        IsStable();
        // Even threads send a tare and odd ones a preset tare, so two different commands compete
        // for the line. Only calls that report success are counted, at most 4 times 200, or 800.
        if (t % 2 == 0 && Tare() == 1) ++commandsSent;
        if (t % 2 == 1 && SetPreTare(1.25) == 1) ++commandsSent;
      }
    });
  }
  // The callers finish while lines still stream in; only then is the streamer told to stop.
  for (auto& caller : callers) caller.join();
  done = true;
  streamer.join();
  const std::string received = scale_->drain(300ms);
  int whole = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = received.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string command = received.substr(start, end - start);
    EXPECT_TRUE(command == "T3" || command == "pTARE:1.250#") << command;
    ++whole;
  }
  // A command torn by another would fail the text check above, and a lost one would make this
  // count too small.
  EXPECT_EQ(whole, commandsSent.load());
  EXPECT_EQ(badReadings.load(), 0);
}

// The scale streams a stable light load and an overload in turn, so net,
// tare, unit and status change together. Each answer must belong to a line
// the scale sent: above all the overload's net field is never a weight, as it
// would be read under the light load's stable status.
TEST_F(HostTest, ReadersNeverPairOneLinesFieldsWithAnothers) {
  constexpr auto kStreamFor = 4s;  // a bound: the torn pairing showed well within it, on two cores too
  constexpr int kMostBatches = 1000;
  constexpr int kLinesPerBatch = 100;
  constexpr int kReaders = 3;
  openScale();
  // Both lines have a blank at position 0 and no 'U' at position 4, so zero and under range stay
  // false throughout. They differ in tare, unit, net and the remaining flags.
  const std::string light = onWire(weightLine("  0.000", "   1.000", "kg", "  G S"));
  const std::string over = onWire(weightLine("  2.000", "  99.990", "lb", "  N O"));
  std::string batch;
  // Fifty pairs go out in one write, so the two kinds of line follow each other closely and
  // readers often meet a change.
  for (int i = 0; i < kLinesPerBatch / 2; ++i) batch += light + over;
  scale_->send(light);
  // The light load's net also sets the point number, which the overload keeps.
  ASSERT_TRUE(eventually([] { return printable(GetStringWeight()) == "1.000"; }));
  std::atomic<bool> done{false};
  std::atomic<int> neverSent{0};
  std::mutex exampleLock;
  std::string example;
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        const std::string weight = printable(GetStringWeight());
        const std::string tare = printable(GetTareValue());
        const std::string unit = printable(GetWeightUnit());
        // Either line's flags hold for these; each is read on its own.
        IsTare();
        IsStable();
        IsOverLoad();
        // A net of 99.990 read under the stable status would come back as a plain weight and fail
        // here. The point number stays 3 because only the light load's net sets it.
        const bool sent = (weight == "1.000" || weight == "--OL--") && (tare == "0.000" || tare == "2.000") &&
                          (unit == "kg" || unit == "lb") && IsZero() == 0 && IsLoad() == 0 &&
                          GetPointNumer() == 3;
        // The atomic increment returns 0 to one thread only, so the first bad answer is kept as
        // the example and later ones are just counted.
        if (!sent && neverSent++ == 0) {
          std::lock_guard<std::mutex> lock(exampleLock);
          example = "weight " + weight + ", tare " + tare + ", unit " + unit;
        }
      }
    });
  }
  const auto end = std::chrono::steady_clock::now() + kStreamFor;
  // Stops after four seconds or 1000 batches, which is 100,000 lines, whichever comes first.
  for (int i = 0; i < kMostBatches && std::chrono::steady_clock::now() < end; ++i) scale_->send(batch);
  done = true;
  for (auto& reader : readers) reader.join();
  std::lock_guard<std::mutex> lock(exampleLock);
  EXPECT_EQ(neverSent.load(), 0) << "answers no line held, the first: " << example;
}

}  // namespace
}  // namespace pondrix
