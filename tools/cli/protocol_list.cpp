/*
 * Builds the table of protocol families and lays it out as text. protocolRows walks the library's
 * table, makes an instance of each family that has a factory, and finds its commands by asking it
 * to encode each one. protocolListing then measures all rows before it formats the first, and
 * runProtocols prints the result.
 */
#include "cli/protocol_list.h"

#include <algorithm>
#include <cstdio>

#include "protocol/scale_protocol.h"

namespace pondrix::cli {
namespace {

struct Probe {
  ScaleCommand command;
  const char* name;
};

// The order here is the order of the names in the COMMANDS column.
constexpr Probe kProbes[] = {
    {ScaleCommand::Zero, "zero"},
    {ScaleCommand::Tare, "tare"},
    {ScaleCommand::PresetTare, "preset tare"},
    {ScaleCommand::ClearTare, "clear tare"},
    {ScaleCommand::Identify, "identify"},
};

// Judged on a stable, tared weight, the state in which every command a
// family has can go out.
ReadingValues taredWeight() {
  ReadingValues now;
  now.hasStatus = true;
  now.stableFlag = true;
  now.tared = true;
  now.net = 1.0;
  now.tare = 0.5;
  now.unit[0] = 'k';
  now.unit[1] = 'g';
  return now;
}

std::vector<std::string> commandsOf(const ScaleProtocol& protocol) {
  std::vector<std::string> names;
  const ReadingValues now = taredWeight();
  const SettingsRecord settings;
  for (const Probe& probe : kProbes) {
    const CommandBytes bytes = protocol.command(probe.command, 1.0, now, settings);
    // Only Unsupported rules a command out. Any other status, even one that yields no bytes for
    // this reading, still means that the family knows the command.
    if (bytes.status != CommandBytes::Status::Unsupported) names.emplace_back(probe.name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text.empty() ? "none" : text;
}

// Two blanks follow every column, and text wider than the column is kept whole: "abc" at width 5
// becomes 7 characters. The comparison comes before the subtraction because the sizes are unsigned
// and would wrap.
std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ') + "  ";
}

}  // namespace

std::vector<ProtocolRow> protocolRows() {
  std::vector<ProtocolRow> rows;
  for (const ProtocolFacts& facts : knownProtocols()) {
    ProtocolRow row;
    row.name = std::string(facts.name);
    row.title = std::string(facts.title);
    row.settings = std::to_string(facts.baudRate) + " " + framingName(facts.framing);
    row.poll = facts.pollInterval.count() == 0
                   ? "sends by itself"
                   : "asked every " + std::to_string(facts.pollInterval.count()) + " ms";
    // A family without a factory keeps an empty command list and an empty confirmedBy, which the
    // listing shows as "none" and a blank column.
    if (facts.make) {
      const std::unique_ptr<ScaleProtocol> protocol = facts.make();
      row.commands = commandsOf(*protocol);
      // With no commands there is nothing to confirm, hence "-". Otherwise the protocol itself
      // says whether the scale acknowledges a command or the effect has to be seen in later
      // readings.
      row.confirmedBy = row.commands.empty()               ? "-"
                        : protocol->acknowledgesCommands() ? "acknowledgement"
                                                           : "readings";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string protocolListing(const std::vector<ProtocolRow>& rows) {
  // The heading is a row like the others so that it counts towards the widths. Its command list
  // stays empty, because line takes the last column as a separate text.
  ProtocolRow heading{"PROTOCOL", "FAMILY", "SETTINGS", "WEIGHTS", {}, "CONFIRMED BY"};
  std::size_t widths[5] = {};
  const auto measure = [&widths](const ProtocolRow& row) {
    const std::size_t sizes[5] = {row.name.size(), row.title.size(), row.settings.size(), row.poll.size(),
                                  row.confirmedBy.size()};
    for (int i = 0; i < 5; ++i) widths[i] = std::max(widths[i], sizes[i]);
  };
  // The heading and all rows must be measured before line is first called, as line reads the
  // shared widths.
  measure(heading);
  for (const ProtocolRow& row : rows) measure(row);
  const auto line = [&widths](const ProtocolRow& row, const std::string& commands) {
    // The commands come last and unpadded, so their length needs no measuring.
    std::string text = padded(row.name, widths[0]) + padded(row.title, widths[1]) +
                       padded(row.settings, widths[2]) + padded(row.poll, widths[3]) +
                       padded(row.confirmedBy, widths[4]) + commands;
    return text + "\n";
  };
  std::string listing = line(heading, "COMMANDS");
  for (const ProtocolRow& row : rows) listing += line(row, joined(row.commands));
  return listing;
}

int runProtocols() {
  std::fputs(protocolListing(protocolRows()).c_str(), stdout);
  std::fputs("Give a scale's protocol with --protocol NAME; --baud and --framing change its settings.\n",
             stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace pondrix::cli
