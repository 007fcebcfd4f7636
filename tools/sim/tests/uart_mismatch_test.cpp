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

}  // namespace
}  // namespace pondrix::sim
