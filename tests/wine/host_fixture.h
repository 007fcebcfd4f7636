// Shared by the Windows host tests: a fresh Pondrix.dll for every test,
// loaded in a temporary working directory (where its log goes), and the
// scale's end of the COM pair.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/scale_side.h"
#include "support/temp_dir.h"
#include "support/waiting.h"
#include "wine/child_process.h"
#include "wine/dll_host.h"

namespace pondrix::test {

using namespace std::chrono_literals;

inline constexpr int kBaudRate = 9600;
// Generous: bytes cross socat and Wine's serial layer before the reader sees them.
inline constexpr std::chrono::milliseconds kDeadline = 10s;
// Long enough for a stray byte to have crossed the line.
inline constexpr std::chrono::milliseconds kQuiet = 150ms;
inline constexpr std::chrono::milliseconds kUnloadLimit = 30s;

inline std::optional<std::string> textOf(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// "=+" tare, one byte, net, unit, one byte, status, three bytes, CR: 30
// bytes, then LF.
inline std::string weightLine(std::string_view tare, std::string_view net, std::string_view unit,
                              std::string_view status) {
  EXPECT_EQ(tare.size(), 7u);
  EXPECT_EQ(net.size(), 8u);
  EXPECT_EQ(unit.size(), 2u);
  EXPECT_EQ(status.size(), 5u);
  std::string line = "=+";
  line.append(tare).append(" ").append(net).append(unit).append(" ").append(status).append("   \r\n");
  return line;
}

class DllHostTest : public ::testing::Test {
 protected:
  // Frees the library under a watchdog, so a deadlocked unload ends the run.
  void TearDown() override {
    Watchdog watchdog(kUnloadLimit, "FreeLibrary of Pondrix.dll");
    dll_.release();
  }

  void openLibraryPort(ScaleSide& side) { ASSERT_EQ(api().OpenPort(side.libraryPortNumber(), kBaudRate), 1); }

  // Sends a weight line and waits until GetStringWeight shows `expected`.
  void sendWeight(ScaleSide& side, const std::string& line, const std::string& expected) {
    side.send(line);
    ASSERT_TRUE(eventually([&] { return textOf(api().GetStringWeight()) == expected; }))
        << "no reading " << expected << " after " << ::testing::PrintToString(line);
  }

  // The exact bytes at the scale side, and nothing after them.
  void expectAtScale(ScaleSide& side, const std::string& expected) {
    EXPECT_EQ(side.receive(expected.size(), kDeadline), expected);
    EXPECT_EQ(side.drain(kQuiet), "");
  }

  const PondrixApi& api() const { return dll_.api(); }

  TempDir dir_;
  WorkingDirectory workingDirectory_{dir_.path()};
  std::unique_ptr<ScaleSide> scale_ = openScaleSide(0);
  LoadedDll dll_;
};

}  // namespace pondrix::test
