// Line statistics: what arrived, told apart by kind, so a technician can
// see a wrong baud rate or output format instead of silence.
#include "session/session_fixture.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using test::eventually;
using test::onWire;
using test::weightLine;

// Takes a fresh snapshot on each call, so it can be polled inside eventually(). The init call
// fills in the size field that the library checks. The check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value.
pondrix_line_statistics statisticsOf(const test::ScopedSession& session) {
  pondrix_line_statistics statistics;
  pondrix_line_statistics_init(&statistics);
  EXPECT_EQ(pondrix_get_line_statistics(session.get(), &statistics), PONDRIX_OK);
  return statistics;
}

TEST(SessionStatistics, CountBytesAndLinesByKindAndKeepTheLastUndecodable) {
  auto scale = test::openScaleSide();
  test::ScopedSession session;
  const pondrix_options options = test::quickOptions();
  ASSERT_EQ(session.open(scale->libraryDevice(), &options), PONDRIX_OK);
  const std::string weight = onWire(weightLine("  0.000", "  12.345", "kg", "  G S"));
  const std::string settings = "L      2 0 0030.00 0000.00 1 0 0 0 0 0 0 0 0000000 0000000 0 0 0\r\n";
  const std::string identification = "CNT:1234567\r\n";
  const std::string noise = "ST,GS,+0012.34kg\r\n";
  // Two bytes above ASCII and a backslash, so the kept text has to show how each of them is
  // escaped.
  const std::string notText = "\xB9\xAB\\ok\r\n";
  const std::string overlong = std::string(300, 'x') + "\r\n";
  // The order matters: notText comes last because last_undecodable must hold it and not the
  // earlier noise line. It also follows the overlong run, which shows that counting picks up again
  // at the next line.
  const std::string all = weight + settings + identification + noise + weight + overlong + notText;
  scale->send(all);
  ASSERT_TRUE(eventually([&] { return statisticsOf(session).bytes == all.size(); }));
  const pondrix_line_statistics counted = statisticsOf(session);
  EXPECT_EQ(counted.weight_lines, 2u);
  EXPECT_EQ(counted.settings_lines, 1u);
  EXPECT_EQ(counted.identification_lines, 1u);
  // The noise line and notText.
  EXPECT_EQ(counted.undecodable_lines, 2u);
  EXPECT_EQ(counted.overlong_lines, 1u);
  EXPECT_EQ(counted.lines, 6u);  // the overlong run is dropped, not a line
  // The backslash is itself escaped as \x5C, so it cannot be mistaken for the start of an escape.
  // The carriage return is kept as \x0D, while the line feed that ended the line is not part of
  // it.
  EXPECT_STREQ(counted.last_undecodable, "\\xB9\\xAB\\x5Cok\\x0D");
  // A pseudo-terminal keeps no UART counts; a COM port counts from 0.
#ifdef _WIN32
  EXPECT_EQ(counted.frame_errors, 0);
#else
  EXPECT_EQ(counted.frame_errors, -1);
#endif

  pondrix_line_statistics tooSmall{};
  tooSmall.size = 8;
  EXPECT_EQ(pondrix_get_line_statistics(session.get(), &tooSmall), PONDRIX_ERR_INVALID_ARGUMENT);
  // Keeps the raw handle so that the call can still be made with it after the close.
  pondrix_scale* handle = session.get();
  session.close();
  pondrix_line_statistics after;
  pondrix_line_statistics_init(&after);
  EXPECT_EQ(pondrix_get_line_statistics(handle, &after), PONDRIX_ERR_CLOSED);
}

TEST(SessionStatistics, ALongUndecodableLineIsCutBeforeAnEscape) {
  auto scale = test::openScaleSide();
  test::ScopedSession session;
  const pondrix_options options = test::quickOptions();
  ASSERT_EQ(session.open(scale->libraryDevice(), &options), PONDRIX_OK);
  // The escape for 0xFF takes four characters, at positions 62 to 65. The expected text stops
  // after the 61 letters: no part of an escape is left at the end, and "tail" does not move up
  // into the gap.
  const std::string line = std::string(61, 'a') + "\xFF" + "tail\r\n";
  scale->send(line);
  ASSERT_TRUE(eventually([&] { return statisticsOf(session).undecodable_lines == 1; }));
  EXPECT_EQ(std::string(statisticsOf(session).last_undecodable), std::string(61, 'a'));
}

}  // namespace
}  // namespace pondrix
