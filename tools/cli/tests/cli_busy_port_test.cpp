// The tools that only listen (detect, monitor --raw) on a port a till is
// using: another process with the device open without a lock, at 19200 7E1.
// Unless named with --even-if-busy the port is reported busy and left
// alone; named, it is read beside the till without a purge and gets back
// its exact settings.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "cli_run.h"
#include "common/child_process.h"
#include "common/unique_fd.h"
#include "support/pty_pair.h"
#include "support/waiting.h"

namespace pondrix::cli::test {
namespace {

using ::testing::HasSubstr;

constexpr std::chrono::seconds kTillDeadline{10};
const std::string kWeightLine = "=+   0.00    12.50kg   G S   \r\n";

std::string hexOf(const char* bytes, std::size_t count) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
    text += digits;
  }
  return text;
}

// What a till reading at 19200 7E1 might set, every field chosen.
void tillSettings(termios& settings) {
  settings.c_iflag = INPCK | ISTRIP | IXON;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS7 | PARENB | CREAD | CLOCAL | HUPCL;
  settings.c_lflag = 0;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 5;
  cfsetispeed(&settings, B19200);
  cfsetospeed(&settings, B19200);
}

termios settingsOf(const std::string& device) {
  const UniqueFd fd(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios settings{};
  if (fd.get() < 0 || tcgetattr(fd.get(), &settings) != 0) throw std::runtime_error("tcgetattr " + device);
  return settings;
}

void expectSameSettings(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_line, before.c_line);
  for (std::size_t i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before.c_cc[i]) << "c_cc[" << i << "]";
  EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// The till: a child process with the device open and set as above, no
// lock, and not the pty's far end (that stays with the test). It reads
// only when told, so what waits in the port stays there until then.
class Till {
 public:
  explicit Till(const pondrix::test::PtyPair& line) : child_([&line] { return run(line); }, {"", true}) {
    const std::optional<std::string> ready = child_.readLine(pondrix::test::scaled(kTillDeadline));
    if (!ready || ready->rfind("ready ", 0) != 0) throw std::runtime_error("the till did not start");
    pid_ = ready->substr(6);
  }

  const std::string& pid() const { return pid_; }
  // What had come for it, as hex.
  std::string readNow() {
    child_.signal(SIGUSR1);
    return child_.readLine(pondrix::test::scaled(kTillDeadline)).value_or("(no answer)");
  }

 private:
  static int run(const pondrix::test::PtyPair& line) {
    close(line.fd());
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR1);
    sigprocmask(SIG_BLOCK, &told, nullptr);
    const int fd = open(line.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios settings{};
    if (fd < 0 || tcgetattr(fd, &settings) != 0) return 1;
    tillSettings(settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return 1;
    std::printf("ready %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    for (int signal = 0; sigwait(&told, &signal) == 0;) {
      char bytes[4096];
      const ssize_t got = read(fd, bytes, sizeof bytes);
      std::printf("%s\n", hexOf(bytes, got > 0 ? static_cast<std::size_t>(got) : 0).c_str());
      std::fflush(stdout);
    }
    return 1;
  }

  ChildProcess child_;
  std::string pid_;
};

struct ListeningTool {
  const char* name;
  std::vector<std::string> arguments;  // the device goes last
};

const ListeningTool kTools[] = {
    {"detect", {"detect", "-b", "9600"}},
    {"monitor --raw", {"monitor", "--raw", "--duration", "1"}},
};

std::vector<std::string> with(std::vector<std::string> arguments, const std::string& device) {
  arguments.push_back(device);
  return arguments;
}

TEST(CliBusyPort, APortATillHasOpenIsReportedWithItsHolderAndLeftAlone) {
  for (const ListeningTool& tool : kTools) {
    pondrix::test::PtyPair line;
    Till till(line);
    const termios before = settingsOf(line.devicePath());
    ASSERT_TRUE(line.send(kWeightLine));
    const TempDir folder;
    const Outcome outcome = pondrix(folder, with(tool.arguments, line.devicePath()));
    EXPECT_TRUE(outcome.finished) << tool.name;
    EXPECT_EQ(outcome.exitCode, 1) << tool.name << ": " << outcome.err;
    EXPECT_THAT(outcome.out + outcome.err,
                HasSubstr(line.devicePath() + " is busy: cli_wire_test (pid " + till.pid() +
                          ") has it open; close that program, choose another port, or add --even-if-busy"))
        << tool.name;
    EXPECT_EQ(till.readNow(), hexOf(kWeightLine.data(), kWeightLine.size())) << tool.name;
    expectSameSettings(before, settingsOf(line.devicePath()));
  }
}

// Named, the port is read beside the till: the line that waited in it is
// what the tool finds (a purge would have taken it), and its settings come
// back exactly.
TEST(CliBusyPort, NamedWithEvenIfBusyItIsReadWithoutAPurgeAndGetsItsSettingsBack) {
  const std::pair<const ListeningTool*, const char*> cases[] = {
      {&kTools[0], ": a scale at 9600 baud, 8N1, reading 12.50 kg"},
      {&kTools[1], "= weight line"},
  };
  for (const auto& [tool, found] : cases) {
    pondrix::test::PtyPair line;
    Till till(line);
    const termios before = settingsOf(line.devicePath());
    ASSERT_TRUE(line.send(kWeightLine));
    const TempDir folder;
    std::vector<std::string> arguments = tool->arguments;
    arguments.insert(arguments.begin() + 1, "--even-if-busy");
    const Outcome outcome = pondrix(folder, with(arguments, line.devicePath()));
    EXPECT_EQ(outcome.exitCode, 0) << tool->name << ": " << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr(found)) << tool->name << ": " << outcome.out;
    expectSameSettings(before, settingsOf(line.devicePath()));
  }
}

}  // namespace
}  // namespace pondrix::cli::test
