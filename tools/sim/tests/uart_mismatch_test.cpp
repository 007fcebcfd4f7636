#include "sim/uart_mismatch.h"

#include <gmock/gmock.h>

#include <string>

namespace pondrix::sim {
namespace {

TEST(UartMismatch, AgreeingRatesPassEveryByte) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  UartMismatch uart(1);
  EXPECT_EQ(uart.receive(all, 9600, 9600), all);
}

// Worked by hand from the frames: start bit, 8 data bits LSB first, stop bit.
TEST(UartMismatch, ReceiverSamplesEachOfItsBitsInTheMiddle) {
  const struct {
    const char* name;
    std::string sent;
    double sendBaud;
    double readBaud;
    std::string received;
  } cases[] = {
      // Twice as fast: its first data bit still falls in the start bit.
      {"0xFF at double speed", "\xFF", 9600, 19200, "\xFE"},
      // Half as fast: data bits 0-2 fall on zeros, 3-7 on the stop bit and idle.
      {"0x00 at half speed", std::string(1, '\0'), 9600, 4800, "\xF8"},
      // Eight times as fast: every sample inside the start bit, so the stop bit reads low.
      {"0x00 at 8x", std::string(1, '\0'), 9600, 76800, std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    UartMismatch uart(7);
    EXPECT_EQ(uart.receive(c.sent, c.sendBaud, c.readBaud), c.received) << c.name;
  }
}

TEST(UartMismatch, TheSeedFixesTheGapsAndSoTheBytes) {
  const std::string line = "=+   0.00    12.50kg G  S   \r\n";
  UartMismatch first(42);
  UartMismatch again(42);
  const std::string received = first.receive(line, 9600, 19200);
  EXPECT_EQ(again.receive(line, 9600, 19200), received);
  bool anotherSeedDiffers = false;
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    UartMismatch other(seed);
    anotherSeedDiffers = anotherSeedDiffers || other.receive(line, 9600, 19200) != received;
  }
  EXPECT_TRUE(anotherSeedDiffers);
  EXPECT_NE(received, line);
}

// Worked by hand: at one rate only the framing differs. A 7E1 character
// is as long as an 8N1 one, so an 8N1 reader takes the parity bit for
// data bit 7; a 7E1 reader drops bit 7 of an 8N1 byte, reading it as
// parity, unchecked. A frame one bit longer puts the reader's stop bit on
// the sender's parity bit.
TEST(UartMismatch, AnotherFramingAtTheSameRate) {
  const Framing n81{8, 'N', 1};
  const Framing e71{7, 'E', 1};
  const Framing o71{7, 'O', 1};
  const Framing e81{8, 'E', 1};
  const struct {
    const char* name;
    std::string sent;
    Framing sender;
    Framing receiver;
    std::string received;
  } cases[] = {
      {"7E1 'W' (five ones) at 8N1 gains its parity bit", "W", e71, n81, "\xD7"},
      {"7E1 'A' (two ones) at 8N1 is unchanged", "A", e71, n81, "A"},
      {"7E1 STX and CR at 8N1", "\x02\r", e71, n81, "\x82\x8D"},
      {"7O1 'W' at 8N1 keeps bit 7 clear", "W", o71, n81, "W"},
      {"8N1 0xD7 at 7E1 loses bit 7", "\xD7", n81, e71, "W"},
      {"8N1 'Z' at 7E1 arrives as 'Z'", "Z", n81, e71, "Z"},
      {"8E1 0x03: the parity bit 0 is read as a low stop bit", "\x03", e81, n81, std::string(1, '\0')},
      {"8E1 0x01: the parity bit 1 passes as the stop bit", "\x01", e81, n81, "\x01"},
  };
  for (const auto& c : cases) {
    UartMismatch uart(3);
    EXPECT_EQ(uart.receive(c.sent, UartSetting{9600, c.sender}, UartSetting{9600, c.receiver}), c.received)
        << c.name;
  }
}

}  // namespace
}  // namespace pondrix::sim
