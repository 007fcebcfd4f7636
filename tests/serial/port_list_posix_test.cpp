// The port listing over a sysfs and /dev of the test's own making: what
// each kind of tty carries, and that a listed name and its by-id link open
// the device behind them (a pty playing the scale).
#include <gtest/gtest.h>

#include <algorithm>

#include "device/port_list.h"
#include "pondrix_session.h"
#include "session/session_fixture.h"
#include "support/fake_port_tree.h"
#include "support/pty_pair.h"
#include "support/scale_lines.h"
#include "support/temp_dir.h"

namespace pondrix {
namespace {

// Rows are compared by index, so their order is part of the expectation. The port number counts
// from 1 for the ttyS names, ttyS0 giving 1 and ttyS10 giving 11, and is 0 for the other names.
TEST(PortList, CarriesWhatSysfsKnowsOfEachSerialDevice) {
  const test::FakePortTree tree;
  const std::vector<PortInfo> ports = listPorts({tree.sys(), tree.dev()});
  const std::string dev = tree.dev() + "/";
  const struct {
    std::string device;
    int portNumber;
    std::string kind;
    bool usb;
    std::string link;
  } expected[] = {
      {dev + "ttyUSB0", 0, "", true, tree.usbLink()},
      {dev + "ttyAMA0", 0, "on-board UART", false, ""},
      {dev + "rfcomm0", 0, "Bluetooth RFCOMM", false, ""},
      {dev + "ttyS0", 1, "", false, ""},
      {dev + "ttyS10", 11, "", false, ""},
  };
  // Must stop the test on a mismatch, because the loop below indexes the table by the size of the
  // list.
  ASSERT_EQ(ports.size(), std::size(expected));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    SCOPED_TRACE(expected[i].device);
    EXPECT_EQ(ports[i].device, expected[i].device);
    EXPECT_EQ(ports[i].portNumber, expected[i].portNumber);
    EXPECT_EQ(ports[i].kind, expected[i].kind);
    EXPECT_EQ(ports[i].usb, expected[i].usb);
    EXPECT_EQ(ports[i].link, expected[i].link);
    EXPECT_FALSE(ports[i].registered);
  }
  const PortInfo& usb = ports[0];
  EXPECT_EQ(usb.usbVendor, 0x0403);
  EXPECT_EQ(usb.usbProduct, 0x6001);
  EXPECT_EQ(usb.serialNumber, "A600XYZ");
  EXPECT_EQ(usb.manufacturer, "FTDI");
  EXPECT_EQ(usb.product, "FT232R USB UART");
  // The on-board UART has no USB identity, which is reported as -1 and not as 0.
  EXPECT_EQ(ports[1].usbVendor, -1);
}

TEST(PortList, NoSysfsMeansNoPortsRatherThanAFailure) {
  const test::TempDir empty;
  // Both paths lie in a fresh temporary directory where nothing has created them.
  EXPECT_TRUE(listPorts({empty.file("sys"), empty.file("dev")}).empty());
}

TEST(PortList, TheListedNameAndItsByIdLinkOpenTheDeviceBehindThem) {
  test::PtyPair scale;
  const test::FakePortTree tree;
  // Done before the listing and the opens, so that ttyUSB0 leads to the pty by the time a session
  // opens it.
  tree.pointDevice("ttyUSB0", scale.devicePath());
  const std::vector<PortInfo> ports = listPorts({tree.sys(), tree.dev()});
  ASSERT_FALSE(ports.empty());
  ASSERT_EQ(ports[0].link, tree.usbLink());
  // Each name gets a session of its own, scoped to the loop body, so the two opens do not overlap.
  for (const std::string& name : {ports[0].device, ports[0].link}) {
    SCOPED_TRACE(name);
    test::ScopedSession session;
    ASSERT_EQ(session.open(name), PONDRIX_OK);
    pondrix_reading reading;
    pondrix_reading_init(&reading);
    ASSERT_EQ(
        session.nextWhileSending(
            [&] { return scale.send(test::onWire(test::weightLine("  0.000", "   2.500", "kg", "  G S"))); },
            &reading),
        PONDRIX_OK);
    // The line carries the weight padded, as "   2.500"; the reading gives it without the blanks.
    EXPECT_STREQ(reading.net_text, "2.500");
  }
}

// The exported call lists what the system has, as the internal list does.
TEST(PortList, TheExportListsThisMachinesPorts) {
  const std::vector<PortInfo> expected = listPorts();
  std::size_t count = 0;
  // With no array and a capacity of 0 the call still succeeds and reports the number of ports,
  // which sizes the array for the second call. The comparison relies on no port coming or going
  // between the listings.
  ASSERT_EQ(pondrix_list_ports(nullptr, 0, &count), PONDRIX_OK);
  // One entry more than needed: the extra one must still hold what its init gave it after the
  // call, which the last check reads as an empty device name.
  std::vector<pondrix_port_info> ports(count + 1);
  for (pondrix_port_info& port : ports) pondrix_port_info_init(&port);
  ASSERT_EQ(pondrix_list_ports(ports.data(), ports.size(), &count), PONDRIX_OK);
  // Stops the test on a mismatch, since the loop below reads both lists up to count.
  ASSERT_EQ(count, expected.size());
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(ports[i].device, expected[i].device);
  EXPECT_STREQ(ports[count].device, "") << "nothing written past the ports";
}

}  // namespace
}  // namespace pondrix
