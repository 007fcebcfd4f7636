// pondrix protocols reads the library's own table of families, and
// docs/protocols.md says the same of each: its settings, whether it is
// asked for weights, the commands it has and how they are confirmed.
#include "cli/protocol_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace pondrix::cli {
namespace {

// Splits a Markdown row at its bars: "| `a` | b |" gives "`a`" and "b". The leading bar is dropped
// first, which would otherwise yield an empty first cell, so the row must not be empty. The
// closing bar adds no cell, because getline finds nothing after it.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> found;
  std::istringstream stream(row.substr(1));
  for (std::string cell; std::getline(stream, cell, '|');) {
    const std::size_t first = cell.find_first_not_of(' ');
    const std::size_t last = cell.find_last_not_of(' ');
    // A cell of blanks alone has no first character to cut from, and becomes an empty text so that
    // the cells after it keep their places.
    found.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return found;
}

// The families' table of the docs, by protocol name.
std::map<std::string, std::vector<std::string>> documentedFamilies() {
  std::ifstream docs(PONDRIX_DOCS_DIR "/protocols.md");
  EXPECT_TRUE(docs) << PONDRIX_DOCS_DIR "/protocols.md";
  std::map<std::string, std::vector<std::string>> families;
  bool inTable = false;
  for (std::string line; std::getline(docs, line);) {
    // Backticked rows of tables above this heading are passed over. The heading and the dashes
    // below it do not start with a backticked cell, so neither becomes a family.
    if (line.rfind("| protocol |", 0) == 0) inTable = true;
    if (!inTable || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> row = cells(line);
    // Takes off the two backticks: `8217` is six characters long, and the four from position 1 are
    // the name. It is copied out before the row is moved into the map.
    std::string name = row[0].substr(1, row[0].size() - 2);
    families[name] = std::move(row);
  }
  return families;
}

bool has(const ProtocolRow& row, const std::string& command) {
  return std::find(row.commands.begin(), row.commands.end(), command) != row.commands.end();
}

// Equal sizes, together with a documented row for each of the library's, catch a difference on
// either side: a family missing from the docs, or one that only the docs have.
TEST(ProtocolList, TheDocsTableSaysWhatTheLibraryDoes) {
  const std::map<std::string, std::vector<std::string>> documented = documentedFamilies();
  const std::vector<ProtocolRow> rows = protocolRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(documented.size(), rows.size());
  // In the order of the docs' columns 4 to 8, since the loop below pairs commands[i] with doc[4 +
  // i].
  const char* const commands[] = {"zero", "tare", "preset tare", "clear tare", "identify"};
  for (const ProtocolRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto entry = documented.find(row.name);
    ASSERT_NE(entry, documented.end()) << "docs/protocols.md has no row for " << row.name;
    const std::vector<std::string>& doc = entry->second;
    // Guards the fixed indexes below, which reach up to 9, and fails when a column is added or
    // removed.
    ASSERT_EQ(doc.size(), 10u);
    EXPECT_EQ(doc[2], row.settings);
    if (row.poll == "sends by itself") {
      EXPECT_EQ(doc[3], row.poll);
    } else {
      // "asked every 200 ms" in the listing, "asked (`W`, every 200 ms)" in the docs.
      EXPECT_EQ(doc[3].rfind("asked (", 0), 0u) << doc[3];
      // Without its first six characters "asked every 200 ms" is "every 200 ms", and with the
      // bracket added it must occur in the docs' cell. The request named before it is not
      // compared.
      EXPECT_NE(doc[3].find(row.poll.substr(std::string("asked ").size()) + ")"), std::string::npos)
          << doc[3] << " / " << row.poll;
    }
    for (int i = 0; i < 5; ++i) {
      // A cell may go on after "yes" with a remark. Any other beginning counts as no, and both
      // sides have to agree.
      EXPECT_EQ(doc[4 + i].rfind("yes", 0) == 0, has(row, commands[i])) << commands[i] << ": " << doc[4 + i];
    }
    if (row.commands.empty()) {
      EXPECT_EQ(doc[9], "—");
    } else {
      EXPECT_EQ(doc[9].rfind(row.confirmedBy, 0), 0u) << doc[9] << " / " << row.confirmedBy;
    }
  }
}

// PROTOCOL is the longest text in the first column, so names are padded to its eight characters
// and a blank. A family without commands shows "none".
TEST(ProtocolList, ListsEachFamilyOnALineInAlignedColumns) {
  const std::vector<ProtocolRow> rows = {
      {"pondrix", "the line format", "9600 8N1", "sends by itself", {"zero", "tare"}, "readings"},
      {"8217", "weight-only POS", "9600 7E1", "asked every 200 ms", {}, "readings"},
  };
  const std::string listing = protocolListing(rows);
  std::istringstream stream(listing);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << listing;
  EXPECT_EQ(lines[0].rfind("PROTOCOL ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("pondrix  ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("8217     ", 0), 0u);
  EXPECT_NE(lines[1].find("zero, tare"), std::string::npos);
  EXPECT_NE(lines[2].find("none"), std::string::npos);
  // Every column starts where its heading does.
  for (const char* heading : {"SETTINGS", "WEIGHTS", "CONFIRMED BY", "COMMANDS"}) {
    const std::size_t at = lines[0].find(heading);
    ASSERT_NE(at, std::string::npos) << heading;
    EXPECT_NE(lines[1][at], ' ') << heading;
    // The blank before the column shows that the text begins there and is not the tail of a longer
    // cell to its left.
    EXPECT_EQ(lines[1][at - 1], ' ') << heading;
  }
}

}  // namespace
}  // namespace pondrix::cli
