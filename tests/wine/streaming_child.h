// A host test whose child process uses the library while this side keeps
// the scale streaming weight lines, and the port check after it.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "wine/host_fixture.h"

namespace pondrix::test {

class StreamingChildTest : public DllHostTest {
 protected:
  // The child reads within a second or two; a child that hangs stops
  // reading, and lines sent for longer would only fill the line.
  static constexpr std::chrono::milliseconds kStreamFor = 8s;
  static constexpr std::chrono::milliseconds kLinePause = 50ms;

  // Runs the scenario with the scale streaming while it runs, for at most
  // streamFor; nothing when it does not end in time.
  std::optional<DWORD> runStreaming(const char* scenario, std::chrono::milliseconds streamFor = kStreamFor,
                                    std::chrono::milliseconds limit = kUnloadLimit) {
    ChildProcess child(scenario, dir_.path());
    const std::string line = weightLine("  0.000", "   5.000", "kg", "  G S");
    const auto start = std::chrono::steady_clock::now();
    while (!child.waitFor(kLinePause) && std::chrono::steady_clock::now() - start < streamFor)
      scale_->send(line);
    child.waitFor(limit);
    const std::optional<DWORD> code = child.exitCode();
    scale_->drain(kQuiet);
    return code;
  }

  // The port the child held opens again here and carries lines.
  void expectPortUsable() {
    openLibraryPort(*scale_);
    sendWeight(*scale_, weightLine("  0.000", "   6.250", "kg", "  G S"), "6.250");
    EXPECT_EQ(api().CloseScale(), 1);
  }
};

}  // namespace pondrix::test
