// The compatibility functions over their session, on real pseudo-terminals:
// what a line left outlives the reader that read it, the daily log keeps its
// order across open, close and a pulled adapter, and a device given to the
// port while lines flow is read on by the same reader, never joined to the
// one before.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "compat/library.h"
#include "session/session.h"
#include "support/gbk.h"
#include "support/hanging_pty_posix.h"
#include "support/log_file.h"
#include "support/log_texts.h"
#include "support/scale_lines.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using test::eventually;
using test::toGbk;
using test::weightLine;

using test::kOpened;
using test::kThreadClosed;
using test::kThreadStart;
const std::string kParseError = toGbk(u8"解析错误");
const std::string kCode = toGbk(u8"内码:");

std::string parsed(const std::string& net, const std::string& tare, const std::string& unit) {
  return toGbk(u8"解析的数据") + " netVlaue data: " + net + " tare  value:" + tare + " weight unit:" + unit;
}

std::string text(const char* answer) { return answer != nullptr ? answer : "(null)"; }

class FacadeTest : public ::testing::Test {
 protected:
  std::vector<std::string> logged() { return test::logMessages(dir_.path()); }
  // Each line is sent once the one before is in the log, so the log's order
  // is the order of the lines, not of a race.
  bool sendAndLog(test::HangingPty& scale, const std::string& bytes) {
    const std::size_t before = logged().size();
    scale.send(bytes);
    return eventually([&] { return logged().size() > before; });
  }

  test::TempDir dir_;
  Library library_{dir_.path(), openSerialDevice, nullptr, std::chrono::milliseconds(0)};
};

TEST_F(FacadeTest, WhatALineLeftAndTheLogOrderOutliveCloseAndUnplug) {
  const std::string line = weightLine("  1.500", "  12.345", "kg", "ZNG S");
  {
    test::HangingPty first;
    ASSERT_EQ(library_.connection().openDevice(first.device(), 9600), 1);
    ASSERT_TRUE(sendAndLog(first, line + "\n"));
    ASSERT_TRUE(sendAndLog(first, "CNT:ABCDEFG\r\n"));
    library_.connection().close();
  }
  test::HangingPty second;
  ASSERT_EQ(library_.connection().openDevice(second.device(), 9600), 1);
  // Too short for a code: the one read before the close is logged again.
  ASSERT_TRUE(sendAndLog(second, "CNT:\r\n"));
  // Cut short after the tare: the net and status are still the line's
  // before the close.
  std::string cut = weightLine("  2.000", "  99.999", "lb", "  G O");
  cut[6] = '\0';
  ASSERT_TRUE(sendAndLog(second, cut + "\n"));
  EXPECT_EQ(text(library_.readings().stringWeight()), "12.345");
  EXPECT_TRUE(library_.readings().isStable());
  EXPECT_EQ(text(library_.commands().identify()), "ABCDEFG");
  second.hangUp();
  EXPECT_EQ(text(library_.readings().stringWeight()), "12.345");
  library_.connection().close();
  EXPECT_EQ(text(library_.readings().stringWeight()), "12.345");
  EXPECT_THAT(logged(), ::testing::ElementsAre(kThreadStart, kOpened, parsed("  12.345", "  1.500", "kg"),
                                               kCode + "ABCDEFG", kThreadClosed, kThreadStart, kOpened,
                                               kCode + "ABCDEFG", kParseError, kThreadClosed));
}

// The first device is replaced with half a line of it in the reader's
// framer: the second device's bytes finish a line of their own, and the two
// halves never pass for a weight the scale sent.
TEST_F(FacadeTest, ADeviceGivenWhileLinesFlowIsReadOnAndNeverJoinedToTheOneBefore) {
  test::HangingPty first;
  test::HangingPty second;
  ASSERT_EQ(library_.connection().openDevice(first.device(), 9600), 1);
  const std::string fromFirst = weightLine("  0.000", " 111.111", "kg", "  G S");
  for (int i = 0; i < 20; ++i) first.send(fromFirst + "\n");
  ASSERT_TRUE(eventually([&] { return logged().size() == 22; }));
  first.send(fromFirst.substr(0, 14));
  ASSERT_TRUE(
      eventually([&] { return library_.connection().session()->statistics().bytes == 20 * 31 + 14; }));
  EXPECT_EQ(library_.connection().openDevice(second.device(), 9600), 2);
  const std::string fromSecond = weightLine("  0.000", " 222.222", "kg", "  G S");
  const std::string last = weightLine("  0.000", " 333.333", "kg", "  G S");
  second.send(fromSecond.substr(14) + "\n" + last + "\n");
  ASSERT_TRUE(eventually([&] { return text(library_.readings().stringWeight()) == "333.333"; }));
  library_.connection().close();
  std::vector<std::string> expected = {kThreadStart, kOpened};
  expected.insert(expected.end(), 20, parsed(" 111.111", "  0.000", "kg"));
  expected.push_back(kThreadStart);  // the second open starts no reader
  expected.push_back(parsed(" 333.333", "  0.000", "kg"));
  expected.push_back(kThreadClosed);
  EXPECT_EQ(logged(), expected);
}

}  // namespace
}  // namespace pondrix
