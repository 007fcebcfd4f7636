// `pondrix ports` lines: the library's list over a sysfs and /dev of the
// test's own making shown as the tool shows it, Windows ports as they come
// from the registry and SetupAPI, and the USB words without repeats.
#include "cli/ports.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/port_list.h"
#include "session_api/port_view.h"
#include "support/fake_port_tree.h"

namespace pondrix::cli {
namespace {

pondrix_port_info infoOf(const PortInfo& found) {
  pondrix_port_info port;
  pondrix_port_info_init(&port);
  fillPortInfo(found, port);
  return port;
}

TEST(Ports, ShowWhatSysfsKnowsOfEachSerialDevice) {
  const test::FakePortTree tree;
  const std::vector<PortInfo> ports = pondrix::listPorts({tree.sys(), tree.dev()});
  const std::string dev = tree.dev() + "/";
  const struct {
    std::string name;
    std::string detail;
  } expected[] = {
      {dev + "ttyUSB0", "USB 0403:6001 serial A600XYZ, FTDI FT232R USB UART; " + dev +
                            "serial/by-id/usb-FTDI_FT232R_A600XYZ-if00-port0"},
      {dev + "ttyAMA0", "on-board UART"},
      {dev + "rfcomm0", "Bluetooth RFCOMM"},
      {dev + "ttyS0", "--port 1"},
      {dev + "ttyS10", "--port 11"},
  };
  ASSERT_EQ(ports.size(), std::size(expected));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const PortEntry entry = portEntryOf(infoOf(ports[i]));
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.detail, expected[i].detail);
  }
}

TEST(Ports, ShowWindowsPortsWithTheirDeviceAndFriendlyName) {
  PortInfo registered;
  registered.device = "COM1";
  registered.portNumber = 1;
  registered.systemDevice = "\\Device\\Serial0";
  registered.registered = true;
  PortInfo dosOnly = registered;
  dosOnly.device = "COM9";
  dosOnly.portNumber = 9;
  dosOnly.systemDevice = "\\Device\\Null";
  dosOnly.registered = false;
  PortInfo usb = registered;
  usb.device = "COM3";
  usb.portNumber = 3;
  usb.systemDevice = "\\Device\\VCP0";
  usb.friendlyName = "USB Serial Port (COM3)";
  usb.usb = true;
  usb.usbVendor = 0x0403;
  usb.usbProduct = 0x6001;
  usb.serialNumber = "A600XYZ";
  usb.manufacturer = "FTDI";
  const struct {
    PortInfo port;
    const char* detail;
  } cases[] = {
      {registered, "--port 1; registered: \\Device\\Serial0"},
      {dosOnly, "--port 9; -> \\Device\\Null"},
      {usb,
       "--port 3; registered: \\Device\\VCP0; USB Serial Port (COM3); USB 0403:6001 serial A600XYZ, FTDI"},
  };
  for (const auto& entry : cases) {
    const PortEntry line = portEntryOf(infoOf(entry.port));
    EXPECT_EQ(line.name, entry.port.device);
    EXPECT_EQ(line.detail, entry.detail);
  }
}

TEST(Ports, UsbDetailLeavesOutWhatIsUnknownAndARepeatedMaker) {
  const struct {
    const char* serial;
    const char* maker;
    const char* product;
    const char* expected;
  } cases[] = {
      {"A1", "FTDI", "FT232R USB UART", "USB 0403:6001 serial A1, FTDI FT232R USB UART"},
      {"", "Prolific", "Prolific USB-Serial Controller", "USB 0403:6001, Prolific USB-Serial Controller"},
      {"", "", "", "USB 0403:6001"},
      {"7", "", "CP2102", "USB 0403:6001 serial 7, CP2102"},
      {"", "Acme", "", "USB 0403:6001, Acme"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(usbDetail("0403", "6001", entry.serial, entry.maker, entry.product), entry.expected);
  }
}

// A port the list cannot show (linked by hand under Wine, an empty list)
// can still be named; the word says how, and a full list on Linux needs none.
TEST(Ports, SayThatAPortNotListedCanBeNamed) {
  const struct {
    bool listedAny;
    bool windows;
    const char* named;  // the example the hint gives, or nullptr for no hint
  } cases[] = {
      {false, true, "pondrix monitor COM5"},
      {true, true, "pondrix monitor COM5"},
      {false, false, "pondrix monitor /dev/ttyUSB0"},
      {true, false, nullptr},
  };
  for (const auto& c : cases) {
    const std::string hint = unlistedPortHint(c.listedAny, c.windows);
    if (c.named == nullptr) {
      EXPECT_EQ(hint, "") << c.listedAny << c.windows;
    } else {
      EXPECT_NE(hint.find(c.named), std::string::npos) << hint;
      EXPECT_EQ(hint.back(), '.') << hint;
    }
  }
}

}  // namespace
}  // namespace pondrix::cli
