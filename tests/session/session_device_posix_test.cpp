// What only a real POSIX device shows: open failures told apart, a pty that
// hangs up and comes back under the same name, and no descriptor or thread
// left behind by many reconnects.
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "session/session_fixture.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/tcp_scale_side.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::ScopedSession;

const std::string kStable = test::onWire(test::weightLine("  0.000", "  12.345", "kg", "  G S"));

int entriesIn(const char* directory) {
  DIR* listing = opendir(directory);
  if (listing == nullptr) return -1;
  int count = 0;
  while (readdir(listing) != nullptr) ++count;
  closedir(listing);
  return count;
}

// The scale end of a pty only; closing it hangs up the library's end.
class HangingPty {
 public:
  HangingPty() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    int slave = -1;
    if (openpty(&master_, &slave, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    close(slave);
    device_ = name;
  }
  ~HangingPty() { hangUp(); }
  HangingPty(const HangingPty&) = delete;
  HangingPty& operator=(const HangingPty&) = delete;

  const std::string& device() const { return device_; }
  void send(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("pty write failed");
    }
  }
  void hangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string device_;
};

void pointLink(const std::string& link, const std::string& target) {
  unlink(link.c_str());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
}

TEST(SessionDevice, OpenFailuresAreToldApartWithTheSystemsCode) {
  ScopedSession session;
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  EXPECT_EQ(session.open("/dev/no-such-scale", nullptr, &why), PONDRIX_ERR_NOT_FOUND);
  EXPECT_EQ(why.os_code, ENOENT);
  EXPECT_GT(std::strlen(why.message), 0u);

  auto scale = test::openScaleSide();
  pondrix_options options = test::quickOptions();
  options.baud_rate = 12345;
  EXPECT_EQ(session.open(scale->libraryDevice(), &options, &why), PONDRIX_ERR_UNSUPPORTED_BAUD);

  options.baud_rate = 9600;
  ASSERT_EQ(session.open(scale->libraryDevice(), &options), PONDRIX_OK);
  ScopedSession second;
  EXPECT_EQ(second.open(scale->libraryDevice(), &options, &why), PONDRIX_ERR_BUSY);

  test::TempDir dir;
  dir.write("not-a-tty", "");
  chmod(dir.file("not-a-tty").c_str(), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(second.open(dir.file("not-a-tty"), &options, &why), PONDRIX_ERR_PERMISSION);
    EXPECT_EQ(why.os_code, EACCES);
  }
}

TEST(SessionDevice, AHungUpPtyIsDisconnectedAndTheSameNameComesBackLive) {
  test::TempDir dir;
  const std::string link = dir.file("scale");
  auto pty = std::make_unique<HangingPty>();
  pointLink(link, pty->device());
  const pondrix_options options = test::quickOptions();
  ScopedSession session;
  ASSERT_EQ(session.open(link, &options), PONDRIX_OK);
  pty->send(kStable);
  ASSERT_EQ(session.wait(PONDRIX_WAIT_STABLE, 5000), PONDRIX_OK);

  pty->hangUp();
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
  EXPECT_EQ(session.read().stable, 0);
  EXPECT_EQ(session.wait(PONDRIX_WAIT_STABLE, 200), PONDRIX_ERR_DISCONNECTED);

  auto back = std::make_unique<HangingPty>();
  pointLink(link, back->device());
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_CONNECTING; }));
  back->send(kStable);
  EXPECT_EQ(session.wait(PONDRIX_WAIT_STABLE, 5000), PONDRIX_OK);
}

TEST(SessionDevice, ReconnectDisabledStaysDisconnectedAndClosesPromptly) {
  auto pty = std::make_unique<HangingPty>();
  pondrix_options options = test::quickOptions();
  options.reconnect = 0;
  ScopedSession session;
  ASSERT_EQ(session.open(pty->device(), &options), PONDRIX_OK);
  pty->hangUp();
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
  EXPECT_EQ(session.close(), PONDRIX_OK);
}

TEST(SessionDevice, AThousandReconnectsLeaveNoDescriptorOrThreadBehind) {
  test::TcpScaleSide converter;
  pondrix_options options = test::quickOptions();
  options.reconnect_min_ms = 1;
  options.reconnect_max_ms = 2;
  ScopedSession session;
  ASSERT_EQ(session.open(converter.address(), &options), PONDRIX_OK);
  ASSERT_TRUE(converter.accept(10s));
  converter.send(kStable);
  ASSERT_TRUE(eventually([&] { return session.read().sequence == 1; }));
  const int descriptors = entriesIn("/proc/self/fd");
  const int threads = entriesIn("/proc/self/task");
  for (int cycle = 0; cycle < 1000; ++cycle) {
    converter.dropClient();
    ASSERT_TRUE(converter.accept(10s)) << "cycle " << cycle;
    converter.send(kStable);
    const auto lines = static_cast<std::uint64_t>(cycle) + 2;
    ASSERT_TRUE(eventually([&] { return session.read().sequence == lines; })) << "cycle " << cycle;
  }
  EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
  EXPECT_EQ(entriesIn("/proc/self/task"), threads);
  const auto before = std::chrono::steady_clock::now();
  converter.stopListening();
  converter.dropClient();
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
  EXPECT_EQ(session.close(), PONDRIX_OK);  // while retrying
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

}  // namespace
}  // namespace pondrix
