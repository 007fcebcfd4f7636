/*
 * Checks both directions of the address handling: parseTcpAddress splitting HOST:PORT text into
 * host and port strings, and tcpUrl joining a host and port number into a URL. Tables drive the
 * parsing tests, and each failure message carries the input text.
 */
#include "sim/tcp_address.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace pondrix::sim {
namespace {

TEST(TcpAddressTest, TakesHostAndPort) {
  const struct {
    const char* text;
    const char* host;
    const char* port;
  } cases[] = {
      {"127.0.0.1:0", "127.0.0.1", "0"},
      {"0.0.0.0:4001", "0.0.0.0", "4001"},
      {"localhost:65535", "localhost", "65535"},
      {"[::1]:4001", "::1", "4001"},
  };
  for (const auto& c : cases) {
    const TcpAddress address = parseTcpAddress(c.text);
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
}

// A refusal must be std::invalid_argument, naming the particular reason and the expected form.
// Digits alone are not enough: "000004001" is refused though its value would be in range, and
// "::1:4001" because an IPv6 host needs brackets.
TEST(TcpAddressTest, RefusesWhatIsNoAddress) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"127.0.0.1", "has no port"},
      {"", "has no port"},
      {":4001", "has no host"},
      {"[]:4001", "has no host"},
      {"127.0.0.1:", "port number"},
      {"127.0.0.1:65536", "port number"},
      {"127.0.0.1:000004001", "port number"},
      {"127.0.0.1:-1", "port number"},
      {"127.0.0.1:4x", "port number"},
      {"::1:4001", "brackets"},
  };
  for (const auto& c : cases) {
    try {
      parseTcpAddress(c.text);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.why)) << c.text;
      EXPECT_THAT(error.what(), ::testing::HasSubstr("HOST:PORT")) << c.text;
    }
  }
}

TEST(TcpAddressTest, UrlBracketsAnIpv6Host) {
  EXPECT_EQ(tcpUrl("127.0.0.1", 45678), "tcp://127.0.0.1:45678");
  EXPECT_EQ(tcpUrl("::1", 4001), "tcp://[::1]:4001");
}

}  // namespace
}  // namespace pondrix::sim
