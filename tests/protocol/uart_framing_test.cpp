// Framing names as hosts and technicians write them.
#include "protocol/uart_framing.h"

#include <gtest/gtest.h>

namespace pondrix {
namespace {

TEST(UartFraming, NamesReadBackAsTheSameFraming) {
  // Lower-case parity letters are accepted but come back in upper case: "7o1" gives parity 'O' and
  // the name "7O1".
  const struct {
    const char* text;
    int dataBits;
    char parity;
    int stopBits;
    const char* name;
  } cases[] = {
      {"8N1", 8, 'N', 1, "8N1"}, {"7E1", 7, 'E', 1, "7E1"}, {"7o1", 7, 'O', 1, "7O1"},
      {"8e2", 8, 'E', 2, "8E2"}, {"7N2", 7, 'N', 2, "7N2"},
  };
  for (const auto& c : cases) {
    const std::optional<Framing> framing = parseFraming(c.text);
    // Ends the test on a refused name, before the empty optional would be dereferenced below.
    ASSERT_TRUE(framing) << c.text;
    EXPECT_EQ(framing->dataBits, c.dataBits) << c.text;
    EXPECT_EQ(framing->parity, c.parity) << c.text;
    EXPECT_EQ(framing->stopBits, c.stopBits) << c.text;
    EXPECT_EQ(framingName(*framing), c.name);
  }
}

TEST(UartFraming, AnythingElseIsRefused) {
  // The whole text must match: a leading space or a fourth character is refused, not skipped.
  for (const char* text : {"", "8N", "8N11", "9N1", "6E1", "8X1", "8N3", "8n0", " 8N1", "N81"})
    EXPECT_FALSE(parseFraming(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace pondrix
