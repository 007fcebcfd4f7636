// `pondrix ports` over a sysfs and /dev of the test's own making: each kind
// of serial tty, the USB device's ids and names found up its sysfs path,
// the by-id link that names it, and the empty built-in UARTs left out.
#include "cli/ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace pondrix::cli {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

struct FakeSystem {
  FakeSystem() {
    const fs::path usb = sys / "devices" / "pci0000:00" / "usb1" / "1-1";
    put(usb / "idVendor", "0403");
    put(usb / "idProduct", "6001");
    put(usb / "serial", "A600XYZ");
    put(usb / "manufacturer", "FTDI");
    put(usb / "product", "FT232R USB UART");
    const fs::path usbTty = usb / "1-1:1.0" / "ttyUSB0";
    fs::create_directories(usbTty);
    const fs::path classes = sys / "class" / "tty";
    fs::create_directories(classes / "ttyUSB0");
    fs::create_directory_symlink(usbTty, classes / "ttyUSB0" / "device");
    put(classes / "ttyS0" / "type", "4");
    put(classes / "ttyS1" / "type", "0");
    put(classes / "ttyS10" / "type", "4");
    fs::create_directories(classes / "ttyAMA0");
    fs::create_directories(classes / "rfcomm0");
    fs::create_directories(classes / "tty1");
    fs::create_directories(classes / "ttyUSBx");
    put(dev / "ttyUSB0", "");
    fs::create_directories(dev / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R_A600XYZ-if00-port0");
  }
  pondrix::test::TempDir folder;
  fs::path sys = fs::path(folder.path()) / "sys";
  fs::path dev = fs::path(folder.path()) / "dev";
};

TEST(Ports, ShowWhatSysfsKnowsOfEachSerialDevice) {
  const FakeSystem system;
  const std::vector<PortEntry> ports = listPorts({system.sys.string(), system.dev.string()});
  const std::string dev = system.dev.string() + "/";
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
    EXPECT_EQ(ports[i].name, expected[i].name);
    EXPECT_EQ(ports[i].detail, expected[i].detail);
  }
}

TEST(Ports, NoSysfsMeansNoPortsRatherThanAFailure) {
  const pondrix::test::TempDir empty;
  EXPECT_TRUE(listPorts({empty.file("sys"), empty.file("dev")}).empty());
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

}  // namespace
}  // namespace pondrix::cli
