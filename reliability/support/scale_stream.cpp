/*
 * Builds the lines a scale sends, numbered by serial, and works out what the library should make
 * of them. netText turns a serial into a weight text, and serialOfReading goes back by rebuilding
 * that text and comparing. noisyWeightLine spoils lines with random bytes, while weightNetsIn and
 * readingsIn judge the finished stream by its framing alone, so lines that noise broke or formed
 * are handled alike. loggedNets gathers the matching records from the log files.
 */
#include "support/scale_stream.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "api/value_text.h"
#include "decode/settings_record.h"
#include "decode/weight_line.h"
#include "log/log_files.h"
#include "log/log_format.h"
#include "log/messages.h"
#include "support/scale_lines.h"

namespace pondrix::reliability {
namespace {

using weight_line::kNet;
// What the log writes in front of each decoded net text.
constexpr std::string_view kNetMarker = msg::kParsedNet;
// The count includes the closing CR, so settingsLine fills 64 characters and then appends it.
constexpr std::size_t kSettingsLineCount = 65;

// The reading a weight line yields: range markers first, else the net value
// with the decimals the scale sent, cut to nine characters.
std::string expectedReading(std::string_view line) {
  // The range flag sits in the status field and overrides the net text, whatever number that
  // holds.
  const char range = line[weight_line::kStatus.position + weight_line::kStateFlag];
  if (range == 'U') return "--UL--";
  if (range == 'O') return "--OL--";
  const std::string net(line.substr(kNet.position, kNet.width));
  return formatValueText(parseValue(net), countDecimals(net));
}

// A line runs from just after one CR LF through the CR of the next. If a 30-byte weight line loses
// its LF, it joins its successor into 60 bytes and neither is visited. A last line still without
// its LF is not visited either.
template <typename Visit>
void forEachWeightLine(std::string_view stream, Visit visit) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < stream.size(); ++i) {
    if (stream[i] != '\n' || stream[i - 1] != '\r') continue;
    const std::string_view line = stream.substr(start, i - start);
    if (line.size() == weight_line::kCount && line[0] == '=' && line[1] == '+') visit(line);
    start = i + 1;
  }
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

std::string netText(std::uint32_t serial) {
  // The serial picks the number of decimals: 12345 has remainder 0 and gives "  1234.5", while 7
  // has remainder 1 and gives "    0.07". Seven digits and a point fill the eight columns, which
  // is why serials stay below kSerialLimit.
  const int decimals = 1 + static_cast<int>(serial % 3);
  double value = serial;
  for (int i = 0; i < decimals; ++i) value /= 10;
  char text[32];
  std::snprintf(text, sizeof text, "%8.*f", decimals, value);
  return text;
}

std::string weightLine(std::uint32_t serial) {
  char tare[16];
  // The tare repeats every 1000 serials, so the net text alone identifies a line; serial 12345
  // gives a tare of 34.5.
  std::snprintf(tare, sizeof tare, "%7.1f", static_cast<double>(serial % 1000) / 10);
  return test::weightLine(tare, netText(serial), "kg", "  G S");
}

std::string readingOf(std::uint32_t serial) {
  const std::string net = netText(serial);
  return net.substr(net.find_first_not_of(' '));
}

std::optional<std::uint32_t> serialOfReading(std::string_view reading) {
  std::uint32_t serial = 0;
  for (const char c : reading) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    serial = serial * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the multiplication cannot overflow. "0.07" yields 7 and is
    // accepted, while "0.7" also yields 7 but fails the comparison below.
    if (serial >= kSerialLimit) return std::nullopt;
  }
  // The text must be exactly that line's, decimals and all.
  if (reading.empty() || readingOf(serial) != reading) return std::nullopt;
  return serial;
}

std::vector<std::string> settingsLineFields() {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    // A different letter per field lets a test notice fields that were swapped.
    const char mark = static_cast<char>('a' + i);
    fields.push_back(kSettingsLayout[i].width == 1 ? std::string(1, mark) : mark + std::string("654321"));
  }
  return fields;
}

std::string settingsLine() {
  std::string line(kSettingsLineCount - 1, ',');
  line[0] = 'L';
  const std::vector<std::string> fields = settingsLineFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Replaces as many characters as it inserts, so later positions do not shift; commas remain
    // between the fields.
    line.replace(kSettingsLayout[i].position, fields[i].size(), fields[i]);
  }
  return line + "\r";
}

std::string identificationLine() { return "CNT:" + std::string(kIdentificationCode) + "\r"; }

std::string noiseBytes(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<int> anyByte(1, 255);
  std::string bytes;
  while (bytes.size() < count) {
    const char c = static_cast<char>(anyByte(random));
    // A rejected byte is drawn again, so the burst still reaches its full count.
    if (c != 'L' && c != 'C') bytes += c;
  }
  return bytes;
}

NoisyLine noisyWeightLine(std::uint32_t serial, const Noise& noise, std::mt19937& random) {
  std::bernoulli_distribution between(noise.between), inside(noise.inside), droppedLf(noise.droppedLf);
  // noise.burst must be at least 1, or the range is invalid.
  std::uniform_int_distribution<std::size_t> burstSize(1, noise.burst);
  NoisyLine noisy;
  if (between(random)) noisy.bytes += noiseBytes(random, burstSize(random)) + "\r\n";
  std::string line = weightLine(serial);
  if (inside(random)) {
    // Strictly inside: before the first byte it would be a burst between
    // lines, after the CR it would only delay the LF.
    line.insert(std::uniform_int_distribution<std::size_t>(1, line.size() - 1)(random),
                noiseBytes(random, burstSize(random)));
    noisy.intact = false;
  }
  noisy.bytes += line;
  noisy.endsWithLf = !droppedLf(random);
  if (noisy.endsWithLf) noisy.bytes += '\n';
  return noisy;
}

std::vector<std::string> weightNetsIn(std::string_view stream) {
  std::vector<std::string> nets;
  // The padding is kept so that these texts compare directly with those from loggedNets.
  forEachWeightLine(stream, [&](std::string_view line) { nets.emplace_back(line.substr(kNet.position, kNet.width)); });
  return nets;
}

std::vector<std::string> readingsIn(std::string_view stream) {
  std::vector<std::string> readings;
  forEachWeightLine(stream, [&](std::string_view line) { readings.push_back(expectedReading(line)); });
  return readings;
}

std::vector<std::string> loggedNets(const std::string& directory) {
  std::vector<std::string> names;
  forEachLogFile(directory, [&](const std::string& name, std::time_t) { names.push_back(name); });
  // Directory order is arbitrary; the names carry the date with the year first, so sorting puts
  // the records in time order.
  std::sort(names.begin(), names.end());
  std::vector<std::string> nets;
  for (const std::string& name : names) {
    // The name is appended as it is, so directory must end with a separator.
    const std::string bytes = readFile(directory + name);
    for (std::size_t at = bytes.find(kNetMarker); at != std::string::npos; at = bytes.find(kNetMarker, at + 1)) {
      nets.push_back(bytes.substr(at + kNetMarker.size(), kNet.width));
    }
  }
  return nets;
}

std::vector<std::string> logFileNamesAroundNow() {
  const std::time_t now = std::time(nullptr);
  return {logFileName(localTimeOf(now)), logFileName(localTimeOf(now + 24 * 60 * 60))};
}

}  // namespace pondrix::reliability
