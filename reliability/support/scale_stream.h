// What the scale sends in these tests, and how to tell afterwards what the
// library must have made of it.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace pondrix::reliability {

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
// "1234567"), each up to and including CR.
std::string settingsLine();
std::vector<std::string> settingsLineFields();
inline constexpr std::string_view kIdentificationCode = "1234567";
std::string identificationLine();

// How a noisy line spoils the stream.
struct Noise {
  double between = 0;   // chance of a burst of random bytes before a line
  double inside = 0;    // chance of a burst inserted inside a line
  double droppedLf = 0; // chance that a line loses its LF
  std::size_t burst = 12;
};

// Random bytes that cannot start a reply line or end a text early: no NUL,
// no 'L', no 'C'. They may hold CR, LF, '=' and '+', so they can cut lines
// and, rarely, form a weight line of their own.
std::string noiseBytes(std::mt19937& random, std::size_t count);

struct NoisyLine {
  std::string bytes;
  bool intact = true;       // the line's own 30 bytes went out unbroken
  bool endsWithLf = true;   // so the next line starts clean
};

// Weight line `serial` with its LF, spoilt as `noise` says. A burst between
// lines is a garbage line of its own (it ends in CR LF); a burst inside
// breaks the line.
NoisyLine noisyWeightLine(std::uint32_t serial, const Noise& noise, std::mt19937& random);

// What the decoder must accept from a byte stream: every line between two
// CR LFs with count 30 that starts "=+". Returns their net texts (8 bytes).
std::vector<std::string> weightNetsIn(std::string_view stream);
// The readings those lines produce, in order, including lines the noise formed.
std::vector<std::string> readingsIn(std::string_view stream);

// Net texts of the "netVlaue data:" records in every log file of directory,
// in file-name and then file order.
std::vector<std::string> loggedNets(const std::string& directory);

// The test suite's scratch and working directories.
using ScratchDir = test::TempDir;
using test::WorkingDirectory;

// "log_YYYY-MM-DD.log" for today and for tomorrow (a test may straddle midnight).
std::vector<std::string> logFileNamesAroundNow();

}  // namespace pondrix::reliability
