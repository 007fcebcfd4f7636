// A sysfs and /dev of a test's own making (Linux), for the port listing:
// each kind of serial tty, one USB adapter with its ids, names and by-id
// link, a built-in UART that exists and one that does not, and names that
// are no serial port.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace pondrix::test {

class FakePortTree {
 public:
  FakePortTree();

  std::string sys() const { return sys_.string(); }
  std::string dev() const { return dev_.string(); }
  // The by-id link the tree makes for its USB adapter, ttyUSB0.
  std::string usbLink() const;
  // Makes dev/name a link to a real device (a pty), so what is listed opens.
  void pointDevice(const std::string& name, const std::string& target) const;

 private:
  TempDir folder_;
  std::filesystem::path sys_;
  std::filesystem::path dev_;
};

}  // namespace pondrix::test
