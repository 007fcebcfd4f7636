/*
 * The constructor writes the whole tree to disk under folder_, with plain files and links standing
 * in for sysfs attributes and device nodes. Afterwards pointDevice can swap a single dev entry for
 * a link to something that opens.
 */
#include <fstream>

#include "support/fake_port_tree.h"

namespace pondrix::test {
namespace {

namespace fs = std::filesystem;

// Makes missing parent folders first; an empty text still leaves a file holding one newline.
void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

constexpr const char* kUsbLinkName = "usb-FTDI_FT232R_A600XYZ-if00-port0";

}  // namespace

// sys_ and dev_ are built from folder_.path(), so folder_ must stay declared before them.
FakePortTree::FakePortTree()
    : sys_(fs::path(folder_.path()) / "sys"), dev_(fs::path(folder_.path()) / "dev") {
  const fs::path usb = sys_ / "devices" / "pci0000:00" / "usb1" / "1-1";
  put(usb / "idVendor", "0403");
  put(usb / "idProduct", "6001");
  put(usb / "serial", "A600XYZ");
  put(usb / "manufacturer", "FTDI");
  put(usb / "product", "FT232R USB UART");
  // The tty sits two levels below the folder with the ids: from ttyUSB0 up through 1-1:1.0 to 1-1.
  const fs::path usbTty = usb / "1-1:1.0" / "ttyUSB0";
  fs::create_directories(usbTty);
  const fs::path classes = sys_ / "class" / "tty";
  fs::create_directories(classes / "ttyUSB0");
  fs::create_directory_symlink(usbTty, classes / "ttyUSB0" / "device");
  put(classes / "ttyS0" / "type", "4");
  put(classes / "ttyS1" / "type", "0");
  put(classes / "ttyS10" / "type", "4");
  fs::create_directories(classes / "ttyAMA0");
  fs::create_directories(classes / "rfcomm0");
  fs::create_directories(classes / "tty1");
  fs::create_directories(classes / "ttyUSBx");
  put(dev_ / "ttyUSB0", "");
  fs::create_directories(dev_ / "serial" / "by-id");
  // A relative target resolves from the link's own folder, so ../../ttyUSB0 is dev/ttyUSB0, and
  // still is after pointDevice replaces that entry.
  fs::create_symlink("../../ttyUSB0", dev_ / "serial" / "by-id" / kUsbLinkName);
}

std::string FakePortTree::usbLink() const { return (dev_ / "serial" / "by-id" / kUsbLinkName).string(); }

void FakePortTree::pointDevice(const std::string& name, const std::string& target) const {
  // create_symlink fails on an existing name; removing an absent one is no error, so new names
  // work too.
  fs::remove(dev_ / name);
  fs::create_symlink(target, dev_ / name);
}

}  // namespace pondrix::test
