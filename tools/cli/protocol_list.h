// pondrix protocols: every family the library speaks, what it can do and
// the settings its scales ship with, read from the library's own table of
// families (no exported function gives more than their names).
#pragma once

#include <string>
#include <vector>

namespace pondrix::cli {

struct ProtocolRow {
  std::string name;                   // as --protocol takes it
  std::string title;                  // for people
  std::string settings;               // "9600 7E1"
  std::string poll;                   // "sends by itself", "asked every 200 ms"
  std::vector<std::string> commands;  // "zero", "tare", "preset tare", "clear tare", "identify"
  std::string confirmedBy;            // "acknowledgement" or "readings"
};

std::vector<ProtocolRow> protocolRows();
// The rows as aligned text, one family a line under a heading.
std::string protocolListing(const std::vector<ProtocolRow>& rows);

int runProtocols();

}  // namespace pondrix::cli
