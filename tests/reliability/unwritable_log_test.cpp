// The log cannot be written: every exported function must still do its job,
// and the host must hear nothing about it (no message on stderr, no failure
// value). Each case runs in a child process with its own working directory,
// the way a host would load the library there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "reliability/support/command_stream.h"
#include "reliability/support/library_probe.h"
#include "reliability/support/process_probe.h"
#include "reliability/support/scale_stream.h"
#include "support/child_run.h"
#include "support/mount_namespace.h"

namespace pondrix::reliability {
namespace {

using namespace std::chrono_literals;

constexpr auto kChildDeadline = 60s;
constexpr auto kReplyDeadline = 5s;
constexpr std::uint32_t kSerial = 7;  // its net text has 2 decimals
constexpr int kSerialDecimals = 2;

struct UnwritableCase {
  const char* name;
  // Prepares the scratch directory; returns the working directory to use.
  std::function<std::string(const std::string& scratch)> prepare;
  // Runs in the child after it entered the working directory, given its path.
  std::function<void(const std::string& workingDirectory)> inChild;
  // Checks the scratch directory afterwards.
  std::function<void(const std::string& scratch)> verify;
};

// Root writes into any directory whatever its mode, so the child sees the
// directory through a read-only mount of its own; others could not write
// into it anyway. The child keeps its user: another could not even load the
// library from a build tree that only its owner may enter.
void seeReadOnly(const std::string& directory) {
  std::string why = test::enterPrivateMounts();
  if (why.empty()) why = test::makeReadOnly(directory);
  if (!why.empty()) {
    if (geteuid() != 0) return;
    GTEST_SKIP() << "root writes into any directory and this one could not be mounted read-only: " << why;
  }
  ASSERT_EQ(chdir(directory.c_str()), 0) << "into the read-only mount: " << std::strerror(errno);
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isEmptyDirectory(const std::string& path) {
  std::error_code unreadable;
  return isDirectory(path) && std::filesystem::is_empty(path, unreadable) && !unreadable;
}

const std::vector<UnwritableCase>& unwritableCases() {
  static const std::vector<UnwritableCase> cases = {
      {"ReadOnlyDirectory",
       [](const std::string& scratch) {
         chmod(scratch.c_str(), 0755);
         const std::string readOnly = scratch + "read-only";
         mkdir(readOnly.c_str(), 0555);
         return readOnly;
       },
       seeReadOnly,
       [](const std::string& scratch) {
         chmod((scratch + "read-only").c_str(), 0755);
         EXPECT_TRUE(isEmptyDirectory(scratch + "read-only"));
       }},
      {"LogFileIsADirectory",
       [](const std::string& scratch) {
         for (const std::string& name : logFileNamesAroundNow()) mkdir((scratch + name).c_str(), 0755);
         return scratch;
       },
       [](const std::string&) {},
       [](const std::string& scratch) {
         for (const std::string& name : logFileNamesAroundNow())
           EXPECT_TRUE(isEmptyDirectory(scratch + name));
       }},
      {"LogFileOnAFullDevice",
       [](const std::string& scratch) {
         for (const std::string& name : logFileNamesAroundNow())
           EXPECT_EQ(symlink("/dev/full", (scratch + name).c_str()), 0) << name;
         return scratch;
       },
       [](const std::string&) {}, [](const std::string&) {}},
      {"WorkingDirectoryRemoved",
       [](const std::string& scratch) {
         const std::string gone = scratch + "gone";
         mkdir(gone.c_str(), 0755);
         return gone;
       },
       [](const std::string&) { ASSERT_EQ(rmdir("../gone"), 0); },
       [](const std::string& scratch) { EXPECT_FALSE(isDirectory(scratch + "gone")); }},
  };
  return cases;
}

// Every exported function, with the scale answering, as a host uses them.
void useEveryFunction(HostLibrary& library, PtyPair& scale) {
  ASSERT_EQ(library.OpenDevice(scale.devicePath().c_str(), kBaudRate), 1);
  scale.send(weightLine(kSerial) + "\n");
  ASSERT_TRUE(waitForReading(library, readingOf(kSerial), kReplyDeadline));
  EXPECT_EQ(library.GetPointNumer(), kSerialDecimals);
  EXPECT_NE(library.GetTareValue(), nullptr);
  EXPECT_STREQ(library.GetWeightUnit(), "kg");
  EXPECT_EQ(library.IsStable(), 1);
  EXPECT_EQ(library.IsZero() + library.IsTare() + library.IsLoad() + library.IsOverLoad(), 0);

  EXPECT_EQ(library.Zero(), 1);
  EXPECT_EQ(library.ForceZero(), 1);
  EXPECT_EQ(library.Tare(), 1);
  EXPECT_EQ(library.SetZeroPoint(), 1);
  EXPECT_EQ(library.GetSettings(), 1);
  EXPECT_EQ(library.SetPreTare(1.5), 1);
  EXPECT_EQ(library.SetCalibration(15), 1);
  EXPECT_EQ(library.SetDeceimalNumber(kSerialDecimals), 1);
  EXPECT_EQ(library.GetISN(), nullptr) << "no identification reply was sent yet";

  CommandStream received({});
  received.feed(scale.drain(300ms));
  EXPECT_EQ(received.error(), "");
  EXPECT_EQ(received.pending(), 0u);
  for (const char* head : {"Z4", "Z5", "T3", "JCAL0:", "pTARE:", "KCAL:", "SETALL:", "CNT:"}) {
    EXPECT_EQ(received.count(head), 1u) << head;
  }
  EXPECT_EQ(received.count("GETALL"), 2u);

  scale.send(identificationLine());
  EXPECT_TRUE(eventually(
      [&] {
        const char* code = library.GetISN();
        return code != nullptr && code == kIdentificationCode;
      },
      kReplyDeadline));
  EXPECT_EQ(library.CloseScale(), 1);
}

class UnwritableLogTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableLogTest, EveryFunctionWorksAndTheHostHearsNothing) {
  const UnwritableCase& scenario = GetParam();
  ScratchDir scratch;
  const std::string workingDirectory = scenario.prepare(scratch.path());
  PtyPair scale;

  const test::ChildOutcome child = test::runTestInChild(
      [&] {
        const WorkingDirectory inside(workingDirectory);
        scenario.inChild(workingDirectory);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
        HostLibrary library(PONDRIX_LIBRARY_PATH);
        useEveryFunction(library, scale);
        EXPECT_TRUE(library.unload());
      },
      kChildDeadline);

  ASSERT_TRUE(child.finished) << "hung; output:\n" << child.out << child.err;
  if (child.skipped) GTEST_SKIP() << child.out;
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  EXPECT_EQ(child.err, "") << "the host was told something on stderr";
  // Standard output carries the identification counts and nothing else.
  std::istringstream lines(child.out);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line, "12") << child.out;
  scenario.verify(scratch.path());
}

INSTANTIATE_TEST_SUITE_P(Logs, UnwritableLogTest, ::testing::ValuesIn(unwritableCases()),
                         [](const ::testing::TestParamInfo<UnwritableCase>& scenario) {
                           return scenario.param.name;
                         });

}  // namespace
}  // namespace pondrix::reliability
