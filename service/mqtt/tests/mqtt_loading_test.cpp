// The tool maps libmosquitto, and with it OpenSSL, only for serve --mqtt:
// what each command loaded is read from the dynamic loader's own account
// (LD_DEBUG=libs), and a library that cannot be loaded ends --mqtt in one
// sentence instead of a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/tests/sim_process.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace pondrix::mqtt::test {
namespace {

using namespace std::chrono_literals;
using pondrix::test::ChildOutcome;
using pondrix::test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// Set for the children started while it lives; the test's own process has
// loaded everything already.
class Environment {
 public:
  Environment(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~Environment() { unsetenv(name_); }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  const char* name_;
};

// The loader writes its account to PREFIX.PID, one file per process.
std::string loaderAccount(const TempDir& folder, const std::string& prefix) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename().string().rfind(prefix + ".", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::ostringstream content;
    content << in.rdbuf();
    text += content.str();
  }
  return text;
}

ChildOutcome runLogged(const TempDir& folder, const std::vector<std::string>& arguments,
                       std::string& account) {
  const Environment debug("LD_DEBUG", "libs");
  const Environment output("LD_DEBUG_OUTPUT", folder.file("loader"));
  const ChildOutcome outcome = pondrix::test::run(PONDRIX_CLI_PATH, arguments, folder.path(), 60s);
  account = loaderAccount(folder, "loader");
  return outcome;
}

void expectNoMqttLibraries(const std::vector<std::string>& arguments) {
  const TempDir folder;
  std::string account;
  const ChildOutcome outcome = runLogged(folder, arguments, account);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  // The account is there and names what the tool does load.
  EXPECT_THAT(account, HasSubstr("calling init: ")) << "no loader account was written";
  EXPECT_THAT(account, HasSubstr("libpondrix.so"));
  for (const char* library : {"libmosquitto", "libssl", "libcrypto"}) {
    EXPECT_THAT(account, Not(HasSubstr(library))) << library << " was loaded";
  }
}

TEST(MqttLoading, TheVersionMapsNoMqttLibrary) { expectNoMqttLibraries({"--version"}); }

TEST(MqttLoading, AReadingMapsNoMqttLibrary) {
  sim::test::SimProcess sim({"--load", "steady:2.5"});
  const std::optional<std::string> device = sim.readLine(20s);
  ASSERT_TRUE(device) << "pondrix-sim named no device";
  expectNoMqttLibraries({"monitor", "--once", "--timeout", "10", "--device", *device});
}

// A library the loader finds but cannot load stands for a missing one: the
// service names it and what to do, and starts nothing.
TEST(MqttLoading, ALibraryThatCannotLoadIsOneSentence) {
  const TempDir folder;
  folder.write("libmosquitto.so.1", "not a shared library");
  const Environment search("LD_LIBRARY_PATH", folder.path());
  const ChildOutcome outcome =
      pondrix::test::run(PONDRIX_CLI_PATH,
                         {"serve", "--listen", "127.0.0.1:0", "--mqtt", "mqtt://127.0.0.1:1", "--site",
                          "gate-3", "--scale", "counter=" + folder.file("no-such-device")},
                         folder.path(), 60s);
  EXPECT_TRUE(outcome.finished) << "still running at the deadline";
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("pondrix: libmosquitto.so.1 could not be loaded ("));
  EXPECT_THAT(outcome.err, HasSubstr("apt-get install libmosquitto1"));
  EXPECT_THAT(outcome.err, Not(HasSubstr("listening on")));
}

}  // namespace
}  // namespace pondrix::mqtt::test
