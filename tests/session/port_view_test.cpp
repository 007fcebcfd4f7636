// pondrix_list_ports' contract over a list of the test's making: what fits
// the caller's array is filled, all are counted, texts are cut to fit, and
// an array the library cannot step through is refused.
#include "session_api/port_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pondrix {
namespace {

// The second port carries the USB fields, and the third has a 300-character name, there to be cut
// to the caller's field.
std::vector<PortInfo> threePorts() {
  std::vector<PortInfo> ports(3);
  ports[0].device = "COM1";
  ports[1].device = "COM3";
  ports[2].device = std::string(300, 'x');
  ports[1].usb = true;
  ports[1].usbVendor = 0x067b;
  ports[1].usbProduct = 0x2303;
  ports[1].friendlyName = "Prolific USB-to-Serial Comm Port (COM3)";
  return ports;
}

// Each element must state its own size before the call. The zeroing matters too: an element the
// call leaves alone then shows an empty device name.
std::vector<pondrix_port_info> initialised(std::size_t count) {
  std::vector<pondrix_port_info> ports(count);
  for (pondrix_port_info& port : ports) {
    std::memset(&port, 0, sizeof port);
    port.size = sizeof port;
  }
  return ports;
}

TEST(PortView, FillsWhatFitsAndCountsAll) {
  const struct {
    std::size_t capacity;
    std::size_t filled;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {5, 3}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.capacity);
    std::vector<pondrix_port_info> ports = initialised(entry.capacity);
    // Starts at a value the call cannot report for three ports, so a count left unwritten fails
    // the check below.
    std::size_t count = 99;
    // With zero capacity the array is passed as null, which is valid there but refused once the
    // capacity is above zero.
    ASSERT_EQ(copyPorts(threePorts(), entry.capacity ? ports.data() : nullptr, entry.capacity, &count),
              PONDRIX_OK);
    EXPECT_EQ(count, 3u);
    // With room for five, elements 0 to 2 must have a name and 3 and 4 must stay empty; with room
    // for one, only that element exists to be checked.
    for (std::size_t i = 0; i < entry.capacity; ++i)
      EXPECT_EQ(ports[i].device[0] != '\0', i < entry.filled) << i;
  }
}

TEST(PortView, CopiesEachFieldAndCutsLongTexts) {
  std::vector<pondrix_port_info> ports = initialised(3);
  std::size_t count = 0;
  ASSERT_EQ(copyPorts(threePorts(), ports.data(), ports.size(), &count), PONDRIX_OK);
  EXPECT_STREQ(ports[1].device, "COM3");
  EXPECT_EQ(ports[1].usb, 1);
  EXPECT_EQ(ports[1].usb_vendor, 0x067b);
  EXPECT_EQ(ports[1].usb_product, 0x2303);
  EXPECT_STREQ(ports[1].friendly_name, "Prolific USB-to-Serial Comm Port (COM3)");
  // The cut text fills the field up to its last byte, which is kept for the terminating NUL.
  EXPECT_EQ(std::strlen(ports[2].device), sizeof ports[2].device - 1);
}

// A newer caller's bigger elements are stepped over whole.
TEST(PortView, StepsByTheCallersElementSize) {
  // The known struct comes first, so a pointer to it is also the address of the whole element.
  struct Bigger {
    pondrix_port_info port;
    char added[40];
  };
  std::vector<Bigger> ports(2);
  for (Bigger& entry : ports) {
    std::memset(&entry, 0, sizeof entry);
    // The size given is that of the whole larger element, which makes it the distance to the next
    // one.
    entry.port.size = sizeof entry;
  }
  std::size_t count = 0;
  ASSERT_EQ(copyPorts(threePorts(), &ports[0].port, ports.size(), &count), PONDRIX_OK);
  EXPECT_STREQ(ports[0].port.device, "COM1");
  // Stepping by the library's own struct size would start the second port inside the first
  // element's added bytes; this check and the next would both catch that.
  EXPECT_STREQ(ports[1].port.device, "COM3");
  EXPECT_EQ(ports[0].added[0], '\0');
}

// Each row breaks a single requirement, so a refusal can be traced to it.
TEST(PortView, RefusesWhatItCannotFill) {
  std::vector<pondrix_port_info> ports = initialised(2);
  std::vector<pondrix_port_info> small = initialised(1);
  small[0].size = sizeof(pondrix_port_info) - 1;
  std::vector<pondrix_port_info> uneven = initialised(2);
  // The first element is still valid, so this row is refused only if the sizes after the first are
  // checked too.
  uneven[1].size = 0;
  std::size_t count = 0;
  const struct {
    const char* what;
    pondrix_port_info* ports;
    std::size_t capacity;
    std::size_t* count;
  } cases[] = {
      {"no count", ports.data(), 2, nullptr},
      {"no array with room", nullptr, 2, &count},
      {"too small", small.data(), 1, &count},
      {"sizes differ", uneven.data(), 2, &count},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(copyPorts(threePorts(), entry.ports, entry.capacity, entry.count), PONDRIX_ERR_INVALID_ARGUMENT)
        << entry.what;
  }
}

}  // namespace
}  // namespace pondrix
