// Why no weight came: a scale that never sent one since the device opened
// (silence, a wrong baud rate, another output format, a scale that only
// answers) is told from one that stopped, in the reading and in the
// session's last error, so a host's message says what to check.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "session/session_fixture.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/tcp_scale_side.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::onWire;
using test::ScopedSession;
using test::weightLine;
using testing::HasSubstr;
using testing::StartsWith;

// Longer than any of these tests runs, so the session stays connecting.
constexpr int kNeverStaleMs = 60000;
constexpr int kQuickStaleMs = 200;

pondrix_error_info lastErrorOf(const ScopedSession& session) {
  pondrix_error_info info;
  pondrix_error_info_init(&info);
  EXPECT_EQ(pondrix_last_error(session.get(), &info), PONDRIX_OK);
  return info;
}

// Sends bytes every 50 ms until it ends, as a streaming scale does: opening
// the port purges whatever was sent before.
class Streamer {
 public:
  Streamer(test::ScaleSide& line, std::string bytes) {
    if (bytes.empty()) return;
    thread_ = std::thread([this, &line, bytes] {
      while (!done_) {
        line.send(bytes);
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~Streamer() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct NoWeightCase {
  const char* what;
  std::string bytes;
  int reason;
  std::string said;  // part of the last error's message; <device> stands for the name
};

std::string withDevice(std::string text, const std::string& device) {
  const std::string mark = "<device>";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    text.replace(at, mark.size(), device);
  return text;
}

const NoWeightCase kCases[] = {
    {"nothing", "", PONDRIX_NO_WEIGHT_NOTHING,
     "Nothing has arrived from <device> since it opened: check the cable, that the scale is on, and that it "
     "sends continuously; pondrix monitor <device> shows the line."},
    {"bytes without CR LF", std::string(40, '\xF0'), PONDRIX_NO_WEIGHT_NO_LINE_END,
     "since it opened but no line ended in CR LF, likely a wrong baud rate or framing (8N1): run pondrix "
     "detect <device>."},
    {"another format", "ST,GS,+0012.34kg\r\n", PONDRIX_NO_WEIGHT_UNDECODABLE,
     "since it opened, none a weight line (last \"ST,GS,+0012.34kg\\x0D\"): the scale likely sends another "
     "output format"},
    {"a long line of another format", std::string(50, 'A') + "\r\n", PONDRIX_NO_WEIGHT_UNDECODABLE,
     "(last \"" + std::string(32, 'A') + "...\")"},
    {"answers only", "CNT:1234567\r\n", PONDRIX_NO_WEIGHT_REPLIES_ONLY,
     "<device> has answered since it opened ("},
};

TEST(SessionNoWeight, AWaitThatTimesOutWhileConnectingSaysWhatCameInstead) {
  for (const NoWeightCase& c : kCases) {
    SCOPED_TRACE(c.what);
    auto line = test::openScaleSide();
    const std::string said = withDevice(c.said, line->libraryDevice());
    ScopedSession session;
    const pondrix_options options = test::quickOptions(kNeverStaleMs);
    ASSERT_EQ(session.open(line->libraryDevice(), &options), PONDRIX_OK);
    const Streamer scale(*line, c.bytes);
    ASSERT_TRUE(eventually([&] { return session.read().no_weight == c.reason; }));
    pondrix_reading last;
    pondrix_reading_init(&last);
    EXPECT_EQ(session.wait(PONDRIX_WAIT_NEXT, 50, &last), PONDRIX_ERR_TIMEOUT);
    EXPECT_EQ(last.no_weight, c.reason);
    EXPECT_EQ(last.state, PONDRIX_STATE_CONNECTING);
    const pondrix_error_info waited = lastErrorOf(session);
    EXPECT_EQ(waited.error, PONDRIX_ERR_TIMEOUT);
    EXPECT_THAT(waited.message, HasSubstr(said));

    // A weighing command is refused for the same reason, and says it.
    EXPECT_EQ(pondrix_tare(session.get()), PONDRIX_ERR_STALE);
    const pondrix_error_info refused = lastErrorOf(session);
    EXPECT_EQ(refused.error, PONDRIX_ERR_STALE);
    EXPECT_THAT(refused.message, StartsWith("No weight has come, so nothing was sent. "));
    EXPECT_THAT(refused.message, HasSubstr(said));
  }
}

TEST(SessionNoWeight, AStaleWaitSaysWhetherAWeightEverCame) {
  std::vector<NoWeightCase> cases(std::begin(kCases), std::end(kCases));
  // One weight line, then silence: the scale stopped, today's sentence.
  cases.push_back(
      {"a weight, then silence", "", PONDRIX_NO_WEIGHT_NONE, pondrix_strerror(PONDRIX_ERR_STALE)});
  for (const NoWeightCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto line = test::openScaleSide();
    const std::string said = withDevice(c.said, line->libraryDevice());
    ScopedSession session;
    const pondrix_options options = test::quickOptions(kQuickStaleMs);
    ASSERT_EQ(session.open(line->libraryDevice(), &options), PONDRIX_OK);
    const bool stopped = c.reason == PONDRIX_NO_WEIGHT_NONE;
    if (stopped) {
      const std::string weight = onWire(weightLine("  0.000", "   1.000", "kg", "  G S"));
      ASSERT_EQ(session.nextWhileSending(
                    [&] {
                      line->send(weight);
                      return true;
                    },
                    nullptr),
                PONDRIX_OK);
    }
    const Streamer scale(*line, c.bytes);
    ASSERT_TRUE(eventually([&] {
      const pondrix_reading now = session.read();
      return now.state == PONDRIX_STATE_STALE && now.no_weight == c.reason;
    }));
    pondrix_reading last;
    pondrix_reading_init(&last);
    EXPECT_EQ(session.wait(PONDRIX_WAIT_STABLE, 50, &last), PONDRIX_ERR_STALE);
    EXPECT_EQ(last.no_weight, c.reason);
    const pondrix_error_info info = lastErrorOf(session);
    EXPECT_EQ(info.error, PONDRIX_ERR_STALE);
    if (stopped) {
      EXPECT_STREQ(info.message, said.c_str());
    } else {
      EXPECT_THAT(info.message, HasSubstr(said));
    }
  }
  // The code's own sentence stays what hosts already show for it.
  EXPECT_STREQ(pondrix_strerror(PONDRIX_ERR_STALE),
               "The scale has stopped sending weights: check that it is switched on and streaming.");
}

// "Since it opened" counts from each reopen: weights before a lost link do
// not make a silent new one read as "stopped".
TEST(SessionNoWeight, ADeviceReopenedAfterWeightsStartsAgainFromNothing) {
  test::TcpScaleSide converter;
  const pondrix_options options = test::quickOptions(kNeverStaleMs);
  ScopedSession session;
  ASSERT_EQ(session.open(converter.address(), &options), PONDRIX_OK);
  ASSERT_TRUE(converter.accept(10s));
  converter.send(onWire(weightLine("  0.000", "   1.000", "kg", "  G S")));
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_LIVE; }));
  EXPECT_EQ(session.read().no_weight, PONDRIX_NO_WEIGHT_NONE);
  converter.dropClient();
  ASSERT_TRUE(converter.accept(10s));
  ASSERT_TRUE(eventually([&] {
    const pondrix_reading now = session.read();
    return now.state == PONDRIX_STATE_CONNECTING && now.no_weight == PONDRIX_NO_WEIGHT_NOTHING;
  }));
  EXPECT_EQ(session.wait(PONDRIX_WAIT_NEXT, 50), PONDRIX_ERR_TIMEOUT);
  EXPECT_THAT(lastErrorOf(session).message,
              StartsWith("Nothing has arrived from " + converter.address() + " since it opened"));
}

// A host built against the first reading struct still reads; the later
// field is neither filled nor required.
TEST(SessionNoWeight, AReadingOfTheFirstSizeIsFilledUpToItsSize) {
  auto line = test::openScaleSide();
  ScopedSession session;
  const pondrix_options options = test::quickOptions(kNeverStaleMs);
  ASSERT_EQ(session.open(line->libraryDevice(), &options), PONDRIX_OK);
  pondrix_reading older;
  std::memset(&older, 0x5A, sizeof older);
  older.size = offsetof(pondrix_reading, no_weight);
  ASSERT_EQ(pondrix_read(session.get(), &older), PONDRIX_OK);
  EXPECT_EQ(older.state, PONDRIX_STATE_CONNECTING);
  EXPECT_EQ(older.age_ms, -1);
  EXPECT_EQ(older.no_weight, 0x5A5A5A5A);
  EXPECT_EQ(pondrix_wait(session.get(), PONDRIX_WAIT_NEXT, 0, &older), PONDRIX_ERR_TIMEOUT);
  EXPECT_EQ(older.no_weight, 0x5A5A5A5A);
  older.size = offsetof(pondrix_reading, no_weight) - 1;
  EXPECT_EQ(pondrix_read(session.get(), &older), PONDRIX_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace pondrix
