// detect against a line that never pauses and never ends a line (a
// converter sending zeros, text or 0xFF at full speed): each rate keeps its
// own limit however fast the bytes come, and Ctrl-C or SIGTERM end it.
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include "cli/user_error.h"
#include "cli_run.h"
#include "common/child_process.h"
#include "support/pty_pair.h"
#include "support/tcp_scale_side.h"
#include "support/waiting.h"

namespace pondrix::cli::test {
namespace {

using ::testing::HasSubstr;

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFloodWait{50};
constexpr std::size_t kFloodChunk = 4096;
// Twelve settings take about 7 s at the shortest listen; a hang is what this catches.
constexpr std::chrono::seconds kDetectDeadline{60};
constexpr std::chrono::seconds kAfterSignal{20};

enum class Line { Pty, Tcp };

// Writes the pattern as fast as the host takes it, from the moment it is
// made until it goes; over TCP it serves each client in turn.
class Flood {
 public:
  Flood(Line line, const std::string& pattern) {
    while (chunk_.size() < kFloodChunk) chunk_ += pattern;
    if (line == Line::Pty) {
      pty_.emplace();
    } else {
      tcp_.emplace();
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Flood() {
    done_ = true;
    thread_.join();
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  std::string device() const { return pty_ ? pty_->devicePath() : tcp_->address(); }
  // TCP: a client has connected.
  bool reached() const { return reached_; }

 private:
  void run() {
    while (!done_) {
      if (pty_) {
        floodPty();
      } else {
        floodTcp();
      }
    }
  }

  void floodPty() {
    pollfd entry{pty_->fd(), POLLOUT, 0};
    if (poll(&entry, 1, static_cast<int>(kFloodWait.count())) <= 0) return;
    if (write(pty_->fd(), chunk_.data(), chunk_.size()) > 0) reached_ = true;
  }

  void floodTcp() {
    if (!tcp_->hasClient() && !tcp_->accept(kFloodWait)) return;
    reached_ = true;
    if (!tcp_->offer(chunk_, kFloodWait)) tcp_->dropClient();
  }

  std::string chunk_;
  std::optional<pondrix::test::PtyPair> pty_;
  std::optional<pondrix::test::TcpScaleSide> tcp_;
  std::atomic<bool> done_{false};
  std::atomic<bool> reached_{false};
  std::thread thread_;
};

struct Pattern {
  const char* name;
  std::string bytes;
};

const Pattern kPatterns[] = {
    {"zeros", std::string(64, '\0')},
    {"text", "weight 12.50 kg stable "},
    {"0xFF", std::string(64, '\xFF')},
};

// One run over every pattern on both lines at once: each port ends at the
// last rate with bytes but no line, and detect ends by itself.
TEST(CliDetectFlood, EndsByItselfAtEveryRateUnderBytesThatNeverEndALine) {
  std::vector<std::unique_ptr<Flood>> floods;
  std::vector<std::string> arguments = {"detect", "--listen", "0.4"};
  for (const Line line : {Line::Pty, Line::Tcp}) {
    for (const Pattern& pattern : kPatterns) {
      floods.push_back(std::make_unique<Flood>(line, pattern.bytes));
      arguments.push_back(floods.back()->device());
    }
  }
  const TempDir folder;
  const Outcome outcome = pondrix::test::run(PONDRIX_CLI_PATH, arguments, folder.path(), kDetectDeadline);
  ASSERT_TRUE(outcome.finished) << "still listening at the deadline";
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("No scale found"));
  const std::vector<std::string> said = lines(outcome.out);
  ASSERT_EQ(said.size(), floods.size()) << outcome.out;
  // A converter sets its own rate: it is listened to once, at that rate.
  // The rates in the order of the settings the families ship with.
  const std::string atEveryRate =
      ": bytes but no CR LF line at 9600, 4800, 2400, 19200, 38400, 57600, 115200, 1200 baud";
  const std::string behindConverter = ": bytes but no CR LF line (";
  for (std::size_t i = 0; i < floods.size(); ++i) {
    const bool converter = i >= std::size(kPatterns);
    EXPECT_THAT(said[i], HasSubstr(floods[i]->device() + (converter ? behindConverter : atEveryRate)))
        << kPatterns[i % std::size(kPatterns)].name;
    if (converter) {
      EXPECT_THAT(said[i], HasSubstr("check that the converter's baud rate and framing (8N1) match"));
    }
  }
}

// Ctrl-C and SIGTERM end a search in progress, both as an interrupted wait
// for one result does.
TEST(CliDetectFlood, EndsOnCtrlCAndSigtermWithTheInterruptedStatus) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
  for (const auto& c : cases) {
    const Flood pty(Line::Pty, std::string(64, '\0'));
    const Flood tcp(Line::Tcp, std::string(64, '\xFF'));
    const TempDir folder;
    ChildProcess child = ChildProcess::program(PONDRIX_CLI_PATH, {"detect", pty.device(), tcp.device()},
                                               {folder.path(), true});
    ASSERT_TRUE(pondrix::test::eventually([&] {
      child.collectUntil(kFloodWait);
      return tcp.reached() && child.stderrText().find("Listening on 2 ports") != std::string::npos;
    })) << c.name
        << ": " << child.stderrText();
    child.signal(c.signal);
    ASSERT_TRUE(child.waitEnd(pondrix::test::scaled(kAfterSignal))) << c.name << ": still running";
    EXPECT_EQ(child.exitCode(), std::optional<int>(kExitInterrupted)) << c.name << ": " << child.stderrText();
    EXPECT_THAT(child.stderrText(), HasSubstr("pondrix: Interrupted")) << c.name;
  }
}

}  // namespace
}  // namespace pondrix::cli::test
