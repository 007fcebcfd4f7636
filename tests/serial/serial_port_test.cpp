/*
 * Checks how SerialPort opens, replaces and closes its device, using a fake opener in place of a
 * real line. The FakeLine is shared between the test and the opener, so the test can read the
 * names opened, the bytes written and the number of devices still open, or make writes fail.
 */
#include "device/serial_port.h"

#include <gmock/gmock.h>

#include "serial/fake_device.h"

namespace pondrix {
namespace {

using test::FakeLine;

// A list of characters and not a string literal, so sizeof gives 4 with no terminator to send.
const unsigned char kBytes[] = {'Z', '4', '\r', '\n'};

TEST(SerialPort, WritesNothingWithoutAPort) {
  auto line = std::make_shared<FakeLine>();
  SerialPort port(test::fakeOpener(line));
  EXPECT_FALSE(port.writeBytes(kBytes, sizeof kBytes));
  EXPECT_EQ(port.pendingInput(), 0u);
  EXPECT_FALSE(port.readByte().has_value());
  EXPECT_FALSE(port.configurePort(9600));
  port.closePort();
  EXPECT_EQ(line->written(), "");
}

TEST(SerialPort, OpensPortNumbersByTheirPlatformName) {
  auto line = std::make_shared<FakeLine>();
  SerialPort port(test::fakeOpener(line));
  ASSERT_TRUE(port.openDevice(portDeviceName(3)));
  ASSERT_TRUE(port.openDevice(portDeviceName(12)));
  EXPECT_EQ(line->openedNames, (std::vector<std::string>{portDeviceName(3), portDeviceName(12)}));
#ifdef _WIN32
  // The literal stands for \\.\COM3; Windows needs that prefix for port numbers above 9.
  EXPECT_EQ(portDeviceName(3), "\\\\.\\COM3");
  EXPECT_EQ(portDeviceName(12), "\\\\.\\COM12");
#else
  EXPECT_EQ(portDeviceName(3), "/dev/ttyS2");
  EXPECT_EQ(portDeviceName(1), "/dev/ttyS0");
#endif
}

TEST(SerialPort, FailedOpenKeepsTheHeldDeviceAndNewOpenReplacesIt) {
  auto line = std::make_shared<FakeLine>();
  // The opener is given just these two names, so opening "missing" fails.
  SerialPort port(test::fakeOpener(line, {"first", "second"}));
  ASSERT_TRUE(port.openDevice("first"));
  EXPECT_FALSE(port.openDevice("missing"));
  EXPECT_TRUE(port.isOpen());
  EXPECT_TRUE(port.writeBytes(kBytes, sizeof kBytes));
  ASSERT_TRUE(port.openDevice("second"));
  EXPECT_EQ(line->openDevices, 1);  // the first one was closed, not orphaned
  port.closePort();
  EXPECT_EQ(line->openDevices, 0);
  EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, FailedWriteReportsFalse) {
  auto line = std::make_shared<FakeLine>();
  SerialPort port(test::fakeOpener(line));
  ASSERT_TRUE(port.openDevice("any"));
  line->writeFails = true;
  // Seven bytes are waiting, yet after the failed write pendingInput() must report 0.
  line->feed("pending");
  EXPECT_FALSE(port.writeBytes(kBytes, sizeof kBytes));
  EXPECT_EQ(port.pendingInput(), 0u);
}

}  // namespace
}  // namespace pondrix
