// The real platform backend against the far end of a line: a
// pseudo-terminal on Linux, a COM pair under Wine.
#include <gmock/gmock.h>

#include <mutex>
#include <thread>

#include "device/serial_port.h"
#include "support/held_reader.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;

TEST(RealDevice, BytesCrossBothWays) {
  auto scale = test::openScaleSide();
  SerialPort port;
  ASSERT_TRUE(port.openDevice(scale->libraryDevice()));
  ASSERT_TRUE(port.configurePort(9600));
  const std::string command("SETALL:\0#\r\n", 11);
  ASSERT_TRUE(port.writeBytes(reinterpret_cast<const unsigned char*>(command.data()), command.size()));
  EXPECT_EQ(scale->receive(command.size(), 10s), command);
  scale->send("AB\r\n");
  ASSERT_TRUE(eventually([&] { return port.pendingInput() == 4; }));
  std::string got;
  for (int i = 0; i < 4; ++i) got += static_cast<char>(port.readByte().value_or('?'));
  EXPECT_EQ(got, "AB\r\n");
  EXPECT_FALSE(port.readByte().has_value());  // nothing waiting: no wait, no byte
}

TEST(RealDevice, RejectsABaudRateThePlatformHasNoSpeedFor) {
#ifdef _WIN32
  // Which rates a COM driver refuses is the driver's business (Wine's takes
  // any); termios has a fixed table, so the refusal is tested there.
  GTEST_SKIP() << "rate support belongs to the COM driver";
#endif
  auto scale = test::openScaleSide();
  SerialPort port;
  ASSERT_TRUE(port.openDevice(scale->libraryDevice()));
  EXPECT_FALSE(port.configurePort(12345));
  EXPECT_TRUE(port.isOpen());
  EXPECT_TRUE(port.configurePort(115200));
}

TEST(RealDevice, MissingDeviceDoesNotOpen) {
  SerialPort port;
#ifdef _WIN32
  EXPECT_FALSE(port.openDevice(portDeviceName(99)));
#else
  EXPECT_FALSE(port.openDevice("/dev/pondrix-no-such-device"));
#endif
  EXPECT_FALSE(port.isOpen());
}

#ifndef _WIN32
// Wine does not refuse a second open of a COM port, so only here.
TEST(RealDevice, SecondOpenOfAHeldDeviceFails) {
  auto scale = test::openScaleSide();
  SerialPort first;
  SerialPort second;
  ASSERT_TRUE(first.openDevice(scale->libraryDevice()));
  EXPECT_FALSE(second.openDevice(scale->libraryDevice()));
  first.closePort();
  EXPECT_TRUE(second.openDevice(scale->libraryDevice()));
}
#endif

TEST(RealDevice, ReaderDeliversLinesToTheDecoder) {
  auto scale = test::openScaleSide();
  SerialPort port;
  ASSERT_TRUE(port.openDevice(scale->libraryDevice()));
  ASSERT_TRUE(port.configurePort(9600));
  std::mutex lock;
  std::string net;
  std::unique_ptr<Session> reader =
      test::startHeldReader(port, [&](const unsigned char*, std::size_t, const DecodedFrame& decoded) {
        std::lock_guard<std::mutex> held(lock);
        if (decoded.kind == DecodedFrame::Kind::Weight) net = decoded.weight.netText;
      });
  ASSERT_NE(reader, nullptr);
  const std::string line = test::weightLine("  1.500", "  12.345", "kg", "ZNG S");
  scale->send(line.substr(0, 11));
  std::this_thread::sleep_for(20ms);
  scale->send(line.substr(11) + "\n");
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> held(lock);
    return net == "12.345";
  }));
  reader->close();
}

}  // namespace
}  // namespace pondrix
