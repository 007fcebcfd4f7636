#include "reliability/support/scale_stream.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "log/log_files.h"
#include "log/log_format.h"
#include "log/messages.h"
#include "protocol/settings_record.h"
#include "protocol/value_text.h"
#include "protocol/weight_line.h"
#include "sim/line_format.h"
#include "support/log_file.h"
#include "support/scale_lines.h"

namespace pondrix::reliability {
namespace {

using weight_line::kNet;
// What the log writes in front of each decoded net text.
constexpr std::string_view kNetMarker = msg::kParsedNet;

// The reading a weight line yields: range markers first, else the net value
// with the decimals the scale sent, cut to nine characters. A NUL ends the
// line's text early: a status cut short has no range marker.
std::string expectedReading(std::string_view line) {
  const std::size_t rangeAt = weight_line::kStatus.position + weight_line::kStateFlag;
  const char range = line.find('\0') <= rangeAt ? '\0' : line[rangeAt];
  if (range == 'U') return "--UL--";
  if (range == 'O') return "--OL--";
  const std::string net(line.substr(kNet.position, kNet.width));
  return formatValueText(parseValue(net), countDecimals(net));
}

// The decoder cuts the fields in turn, and a field starting past the text
// fails the line: it is logged only when the status begins in the text; its
// net is stored whole (and read) when the NUL comes after the net.
bool logged(std::string_view line) { return line.find('\0') >= weight_line::kStatus.position; }
bool netStored(std::string_view line) { return line.find('\0') >= kNet.position + kNet.width; }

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

}  // namespace

std::string netText(std::uint32_t serial) {
  const int decimals = 1 + static_cast<int>(serial % 3);
  double value = serial;
  for (int i = 0; i < decimals; ++i) value /= 10;
  char text[32];
  std::snprintf(text, sizeof text, "%8.*f", decimals, value);
  return text;
}

std::string weightLine(std::uint32_t serial) {
  char tare[16];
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
    if (serial >= kSerialLimit) return std::nullopt;
  }
  // The text must be exactly that line's, decimals and all.
  if (reading.empty() || readingOf(serial) != reading) return std::nullopt;
  return serial;
}

std::vector<std::string> settingsLineFields() {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    const char mark = static_cast<char>('a' + i);
    fields.push_back(kSettingsLayout[i].width == 1 ? std::string(1, mark) : mark + std::string("654321"));
  }
  return fields;
}

std::string settingsLine() {
  const std::vector<std::string> fields = settingsLineFields();
  sim::SettingsFields all;
  std::copy(fields.begin(), fields.end(), all.begin());
  return sim::settingsLine(all);
}

std::string identificationLine() { return sim::identificationLine(kIdentificationCode); }

NoisyLine NoisyLines::line(std::uint32_t serial) {
  NoisyLine noisy;
  for (const sim::Emission& emission : faults_.apply(weightLine(serial) + "\n")) {
    if (emission.kind == sim::EmissionKind::Line) noisy.intact = emission.intact();
    noisy.bytes += emission.bytes;
  }
  noisy.endsWithLf = noisy.bytes.size() >= 2 && noisy.bytes.compare(noisy.bytes.size() - 2, 2, "\r\n") == 0;
  return noisy;
}

std::vector<std::string> weightNetsIn(std::string_view stream) {
  std::vector<std::string> nets;
  forEachWeightLine(stream, [&](std::string_view line) {
    if (logged(line)) nets.emplace_back(line.substr(kNet.position, kNet.width));
  });
  return nets;
}

std::vector<std::string> readingsIn(std::string_view stream) {
  std::vector<std::string> readings;
  forEachWeightLine(stream, [&](std::string_view line) {
    if (netStored(line)) readings.push_back(expectedReading(line));
  });
  return readings;
}

std::vector<std::string> loggedNets(const std::string& directory) {
  return test::loggedAfter(directory, std::string(kNetMarker), kNet.width);
}

std::vector<std::string> logFileNamesAroundNow() {
  const std::time_t now = std::time(nullptr);
  return {logFileName(localTimeOf(now)), logFileName(localTimeOf(now + 24 * 60 * 60))};
}

}  // namespace pondrix::reliability
