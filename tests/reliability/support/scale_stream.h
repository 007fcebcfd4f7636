// What the scale sends in these tests, spoilt by the simulator's own fault
// injector, and how to tell afterwards what the library must have made of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/fault_injector.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace pondrix::reliability {

// The speed the tests open the line at; a pseudo-terminal ignores it.
inline constexpr int kBaudRate = 9600;

// Net texts are unique per serial below this.
inline constexpr std::uint32_t kSerialLimit = 10'000'000;

// Weight line number `serial`: 30 bytes up to and including CR, no LF. Its
// net text is unique per serial below kSerialLimit and carries 1 to 3 decimals.
std::string weightLine(std::uint32_t serial);
// That line's net text, the 8 bytes the decoder stores and logs.
std::string netText(std::uint32_t serial);
// The text GetStringWeight gives for that line: the net without its padding.
std::string readingOf(std::uint32_t serial);
// The serial whose line gives `reading`, when one does.
std::optional<std::uint32_t> serialOfReading(std::string_view reading);

// A settings reply (count 65) and an identification reply (count 12, code
// "1234567"), each with its CR LF.
std::string settingsLine();
std::vector<std::string> settingsLineFields();
inline constexpr std::string_view kIdentificationCode = "1234567";
std::string identificationLine();

// How a noisy line spoils the stream: the simulator's per-line fault rates.
using Noise = sim::FaultRates;

struct NoisyLine {
  std::string bytes;
  bool intact = true;      // the line's own bytes went out unbroken
  bool endsWithLf = true;  // ends with CR LF, so the next line starts clean
};

// Weight lines with their LF, spoilt as the noise says.
class NoisyLines {
 public:
  NoisyLines(const Noise& noise, unsigned seed) : faults_(noise, seed) {}
  NoisyLine line(std::uint32_t serial);

 private:
  sim::FaultInjector faults_;
};

// What the decoder must log from a byte stream: every line between two
// CR LFs with count 30 that starts "=+" and holds no NUL before its status.
// Returns their net texts (8 bytes).
std::vector<std::string> weightNetsIn(std::string_view stream);
// The readings the stream's lines produce, in order: those above and the
// lines whose net arrived whole though a NUL cut the rest.
std::vector<std::string> readingsIn(std::string_view stream);

// Net texts of the "netVlaue data:" records in every log file of directory,
// in file-name and then file order.
std::vector<std::string> loggedNets(const std::string& directory);

// The kit's pieces these tests use.
using ScratchDir = test::TempDir;
using test::PtyPair;
using test::WorkingDirectory;

// "log_YYYY-MM-DD.log" for today and for tomorrow (a test may straddle midnight).
std::vector<std::string> logFileNamesAroundNow();

}  // namespace pondrix::reliability
