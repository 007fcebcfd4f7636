// What only a real POSIX device shows: open failures told apart, a pty that
// hangs up and comes back under the same name, and no descriptor or thread
// left behind by many reconnects.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "session/session_fixture.h"
#include "support/child_run.h"
#include "support/hanging_pty_posix.h"
#include "support/mount_namespace.h"
#include "support/scale_lines.h"
#include "support/scale_side.h"
#include "support/tcp_scale_side.h"
#include "support/temp_dir.h"
#include "support/thread_usage_posix.h"
#include "support/waiting.h"

namespace pondrix {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::HangingPty;
using test::ScopedSession;

const std::string kStableWeight = test::onWire(test::weightLine("  0.000", "  12.345", "kg", "  G S"));

int entriesIn(const char* directory) {
  DIR* listing = opendir(directory);
  if (listing == nullptr) return -1;
  int count = 0;
  while (readdir(listing) != nullptr) ++count;
  closedir(listing);
  return count;
}

void pointLink(const std::string& link, const std::string& target) {
  unlink(link.c_str());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
}

// A reader that blocks without a limit wakes far less often than this in a
// second; one that polled every 5 ms would wake 200 times.
constexpr long kQuietSecondWakeBound = 20;
// A second of retries at the back-off's limit: a few opens, each a handful of
// switches (more under the sanitizers); a reader in a tight loop makes thousands.
constexpr long kRetrySecondWakeBound = 100;

// Learns the reader thread from the session's callback, which runs on it.
struct ReaderThreadProbe {
  std::promise<test::ThreadIdentity> identity;
  std::once_flag once;
  static void PONDRIX_CALL record(pondrix_scale*, const pondrix_scale_event*, void* user) {
    auto* probe = static_cast<ReaderThreadProbe*>(user);
    std::call_once(probe->once, [&] { probe->identity.set_value(test::currentThread()); });
  }
};

long wakesOverOneSecond(pid_t tid) {
  const long before = test::contextSwitchesOf(tid);
  std::this_thread::sleep_for(1s);
  return test::contextSwitchesOf(tid) - before;
}

// Closes on another thread; true when the close returned by itself.
// `unblock` lets a close stuck behind a reader that missed its wake-up end.
bool closesByItself(ScopedSession& session, const std::function<void()>& unblock) {
  std::future<int> closing = std::async(std::launch::async, [&] { return session.close(); });
  const bool returned = closing.wait_for(test::kEventDeadline) == std::future_status::ready;
  if (!returned) unblock();
  EXPECT_EQ(closing.get(), PONDRIX_OK);
  return returned;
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
  pty->send(kStableWeight);
  ASSERT_EQ(session.wait(PONDRIX_WAIT_STABLE, 5000), PONDRIX_OK);

  // The link goes with the pty: its /dev/pts name may soon serve another process.
  pty->hangUp();
  unlink(link.c_str());
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
  EXPECT_EQ(session.read().stable, 0);
  EXPECT_EQ(session.wait(PONDRIX_WAIT_STABLE, 200), PONDRIX_ERR_DISCONNECTED);

  auto back = std::make_unique<HangingPty>();
  pointLink(link, back->device());
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_CONNECTING; }));
  back->send(kStableWeight);
  EXPECT_EQ(session.wait(PONDRIX_WAIT_STABLE, 5000), PONDRIX_OK);
}

// An adapter pulled mid-line and the next one on the same name: the first
// one's half line must not join the next one's bytes.
TEST(SessionDevice, ALineCutByAnUnplugNeverJoinsTheNextDevicesBytes) {
  const std::string cut = test::onWire(test::weightLine("  0.000", "   1.500", "kg", "  G S"));
  const std::string next = test::onWire(test::weightLine("  0.000", "   2.000", "kg", "  G S"));
  test::TempDir dir;
  const std::string link = dir.file("scale");
  for (const std::size_t offset : {1u, 15u, 29u, 30u}) {
    auto pty = std::make_unique<HangingPty>();
    pointLink(link, pty->device());
    test::WeightLog weights;
    pondrix_options options = test::quickOptions();
    options.callback = test::WeightLog::record;
    options.user = &weights;
    ScopedSession session;
    ASSERT_EQ(session.open(link, &options), PONDRIX_OK);
    pty->send(kStableWeight + cut.substr(0, offset));
    // The session has read the half line before the adapter goes.
    ASSERT_TRUE(eventually([&] {
      pondrix_line_statistics seen;
      pondrix_line_statistics_init(&seen);
      pondrix_get_line_statistics(session.get(), &seen);
      return seen.bytes == kStableWeight.size() + offset;
    })) << offset;
    pty->hangUp();
    unlink(link.c_str());
    ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; })) << offset;
    auto back = std::make_unique<HangingPty>();
    pointLink(link, back->device());
    ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_CONNECTING; })) << offset;
    back->send(cut.substr(offset) + next + next);
    ASSERT_TRUE(eventually([&] { return weights.seen().size() >= 2 && weights.seen().back() == "2.000"; }))
        << offset;
    EXPECT_THAT(weights.seen(), ::testing::Not(::testing::Contains("1.500"))) << offset;
    unlink(link.c_str());
  }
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
  converter.send(kStableWeight);
  ASSERT_TRUE(eventually([&] { return session.read().sequence == 1; }));
  const int descriptors = entriesIn("/proc/self/fd");
  const int threads = entriesIn("/proc/self/task");
  for (int cycle = 0; cycle < 1000; ++cycle) {
    converter.dropClient();
    ASSERT_TRUE(converter.accept(10s)) << "cycle " << cycle;
    converter.send(kStableWeight);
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

namespace pondrix {
namespace {

// Once stale, a silent session has nothing to time: its reader blocks until
// the scale speaks or the session closes.
TEST(SessionDevice, ASilentSessionCostsNoWakeUpsAndClosesAtOnce) {
  auto scale = test::openScaleSide();
  ReaderThreadProbe probe;
  pondrix_options options = test::quickOptions(100);
  options.callback = ReaderThreadProbe::record;
  options.user = &probe;
  ScopedSession session;
  ASSERT_EQ(session.open(scale->libraryDevice(), &options), PONDRIX_OK);
  scale->send(kStableWeight);
  const test::ThreadIdentity reader = probe.identity.get_future().get();
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_STALE; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_LT(wakesOverOneSecond(reader.tid), kQuietSecondWakeBound);
  EXPECT_TRUE(closesByItself(session, [&] { scale->send(kStableWeight); }));
}

// A waiter sleeps until its line comes and is woken once for it: on its way
// back to the device the reader takes no lock a woken waiter would have to
// sleep on again.
TEST(SessionDevice, AWaiterIsWokenOncePerLine) {
  constexpr int kLines = 40;
  // One wake-up a line and a few for the scheduler; two a line is what a
  // waiter that blocks again on the monitor's lock costs.
  constexpr long kSwitchBound = kLines * 3 / 2 + 4;
  auto scale = test::openScaleSide();
  ScopedSession session;
  const pondrix_options options = test::quickOptions(10000);
  ASSERT_EQ(session.open(scale->libraryDevice(), &options), PONDRIX_OK);
  // Lines every 50 ms, as a scale streams, until the session is live.
  int polls = 0;
  ASSERT_TRUE(eventually([&] {
    if (polls++ % 25 == 0) scale->send(kStableWeight);
    return session.read().state == PONDRIX_STATE_LIVE;
  }));
  std::promise<test::ThreadIdentity> identity;
  std::atomic<int> seen{0};
  std::thread waiter([&] {
    identity.set_value(test::currentThread());
    while (seen < kLines && session.wait(PONDRIX_WAIT_NEXT, 5000) == PONDRIX_OK) ++seen;
  });
  const pid_t tid = identity.get_future().get().tid;
  std::this_thread::sleep_for(20ms);  // the waiter is asleep in its first wait
  // Its own sleeps only: preemptions on a loaded machine are no wake-ups.
  const long before = test::voluntarySwitchesOf(tid);
  int sent = 0;
  while (sent < kLines) {
    scale->send(kStableWeight);
    ++sent;
    if (!eventually([&] { return seen >= sent; })) break;
    std::this_thread::sleep_for(1ms);  // the waiter is asleep again before the next line
  }
  const long switches = test::voluntarySwitchesOf(tid) - before;
  if (seen < kLines) session.close();  // ends a waiter still waiting
  waiter.join();
  EXPECT_EQ(seen, kLines);
  EXPECT_LE(switches, kSwitchBound);
}

// A vanished device is retried at the back-off's pace (or, without
// reconnect, not at all), never in a tight loop.
TEST(SessionDevice, AVanishedDeviceCostsOnlyItsRetries) {
  const struct {
    int reconnect;
    int reconnectMaxMs;
  } cases[] = {{0, 100}, {1, 500}};
  for (const auto& each : cases) {
    SCOPED_TRACE("reconnect " + std::to_string(each.reconnect));
    // Through a link that goes with the pty: its /dev/pts name may soon be
    // another process's pty.
    test::TempDir dir;
    const std::string link = dir.file("scale");
    auto pty = std::make_unique<HangingPty>();
    pointLink(link, pty->device());
    ReaderThreadProbe probe;
    pondrix_options options = test::quickOptions();
    options.reconnect = each.reconnect;
    options.reconnect_max_ms = each.reconnectMaxMs;
    options.callback = ReaderThreadProbe::record;
    options.user = &probe;
    ScopedSession session;
    ASSERT_EQ(session.open(link, &options), PONDRIX_OK);
    pty->send(kStableWeight);
    const test::ThreadIdentity reader = probe.identity.get_future().get();
    unlink(link.c_str());
    pty->hangUp();
    ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
    std::this_thread::sleep_for(2ms * each.reconnectMaxMs);  // the back-off reaches its limit
    EXPECT_LT(wakesOverOneSecond(reader.tid), kRetrySecondWakeBound);
    EXPECT_TRUE(closesByItself(session, [] {}));
  }
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PONDRIX_UNDER_TSAN 1
#endif
#endif
#ifdef PONDRIX_UNDER_TSAN
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// A socket that is closed when the test ends.
struct Socket {
  explicit Socket(int type) : fd(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd >= 0) close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd;
};

sockaddr_in loopback(const char* address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &where.sin_addr);
  return where;
}

int boundPort(int fd) {
  sockaddr_in where{};
  socklen_t length = sizeof where;
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  return ntohs(where.sin_port);
}

std::chrono::milliseconds timed(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// A converter whose accept queue is full drops the next connect's SYN: the
// reconnect hangs until its timeout, and close must not wait for that.
TEST(SessionClose, ReturnsPromptlyWhileAReconnectHangs) {
  Socket listener(SOCK_STREAM);
  const sockaddr_in any = loopback("127.0.0.1", 0);
  ASSERT_EQ(bind(listener.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener.fd, 0), 0);
  const int port = boundPort(listener.fd);
  pondrix_options options = test::quickOptions();
  options.connect_timeout_ms = 30000;
  ScopedSession session;
  ASSERT_EQ(session.open("tcp://127.0.0.1:" + std::to_string(port), &options), PONDRIX_OK);
  const int accepted = accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // Two connects nobody accepts fill the queue of a backlog of 0.
  Socket fillers[2] = {Socket(SOCK_STREAM), Socket(SOCK_STREAM)};
  const sockaddr_in converter = loopback("127.0.0.1", port);
  for (Socket& filler : fillers) {
    fcntl(filler.fd, F_SETFL, O_NONBLOCK);
    connect(filler.fd, reinterpret_cast<const sockaddr*>(&converter), sizeof converter);
  }
  close(accepted);
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_DISCONNECTED; }));
  std::this_thread::sleep_for(300ms);  // into the hanging connect
  const std::chrono::milliseconds closing = timed([&] { EXPECT_EQ(session.close(), PONDRIX_OK); });
  // About a millisecond; the fault it guards against waits out the 30 s.
  EXPECT_LT(closing.count(), test::scaled(2000ms).count());
}

// A resolver that never answers, played in a mount namespace of a child
// whose /etc/resolv.conf names a UDP socket that reads nothing: neither the
// open nor a close may wait for it beyond the connect timeout.
TEST(SessionClose, ALookupThatNeverAnswersHoldsNeitherOpenNorClose) {
  if (kUnderThreadSanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot follow the C library's own lookup threads";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play a nameserver on port 53";
  const std::string nameserver = "127.0.0." + std::to_string(2 + getpid() % 250);
  Socket silent(SOCK_DGRAM);
  const sockaddr_in dns = loopback(nameserver.c_str(), 53);
  ASSERT_EQ(bind(silent.fd, reinterpret_cast<const sockaddr*>(&dns), sizeof dns), 0) << std::strerror(errno);
  test::TempDir dir;
  dir.write("resolv.conf", "nameserver " + nameserver + "\noptions timeout:30 attempts:1\n");
  const std::string resolvConf = dir.file("resolv.conf");
  constexpr int kConnectTimeoutMs = 3000;
  const test::ChildOutcome outcome = test::runInChild(
      [&] {
        std::string why = test::enterPrivateMounts();
        if (why.empty()) why = test::bindOver(resolvConf, "/etc/resolv.conf");
        if (!why.empty()) {
          std::printf("no private mount namespace: %s\n", why.c_str());
          return 77;
        }
        pondrix_options options = test::quickOptions();
        options.connect_timeout_ms = kConnectTimeoutMs;
        options.open_absent = 1;
        ScopedSession session;
        int opened = PONDRIX_ERR_IO;
        const auto opening = timed([&] { opened = session.open("tcp://scale.pondrix-test:4001", &options); });
        std::this_thread::sleep_for(300ms);  // the reader is looking it up again
        const auto closing = timed([&] { session.close(); });
        std::printf("open %d after %lld ms, close after %lld ms\n", opened,
                    static_cast<long long>(opening.count()), static_cast<long long>(closing.count()));
        const bool prompt = opening < std::chrono::milliseconds(kConnectTimeoutMs) + test::scaled(3000ms) &&
                            closing < test::scaled(1500ms);
        return opened == PONDRIX_OK && prompt ? 0 : 1;
      },
      60s);
  if (outcome.exitCode == 77) GTEST_SKIP() << outcome.out;
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.exitCode, 0) << "signal " << outcome.signal << ": " << outcome.out << outcome.err;
}

// A converter that stops reading stalls the commands' writes; close must
// not queue behind them.
TEST(SessionClose, DoesNotWaitBehindWritesToAPeerThatStoppedReading) {
  test::TcpScaleSide converter;
  const pondrix_options options = test::quickOptions(60000);
  ScopedSession session;
  ASSERT_EQ(session.open(converter.address(), &options), PONDRIX_OK);
  ASSERT_TRUE(converter.accept(10s));
  converter.send(kStableWeight);
  ASSERT_TRUE(eventually([&] { return session.read().state == PONDRIX_STATE_LIVE; }));
  // Each writer's current call began at (steady clock ticks; 0 between calls).
  std::atomic<std::int64_t> callStarted[2] = {{0}, {0}};
  std::atomic<bool> closing{false};
  std::vector<std::thread> writers;
  pondrix_scale* const handle = session.get();  // close clears the fixture's copy
  for (auto& started : callStarted) {
    writers.emplace_back([&, handle] {
      pondrix_settings settings;  // the longest command: fewer calls fill the buffers
      pondrix_settings_init(&settings);
      while (!closing) {
        started = std::chrono::steady_clock::now().time_since_epoch().count();
        const int result = pondrix_send_settings(handle, &settings);
        started = 0;
        if (result == PONDRIX_ERR_CLOSED) break;
      }
    });
  }
  const auto stalledFor = [&](std::chrono::milliseconds length) {
    for (const auto& started : callStarted) {
      const std::int64_t since = started;
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      if (since != 0 && std::chrono::steady_clock::duration(now - since) > length) return true;
    }
    return false;
  };
  // The peer never reads: the buffers fill and a write waits for it.
  ASSERT_TRUE(eventually([&] { return stalledFor(200ms); }, 30s));
  const std::chrono::milliseconds took = timed([&] { EXPECT_EQ(session.close(), PONDRIX_OK); });
  closing = true;
  for (std::thread& writer : writers) writer.join();
  // Milliseconds; behind the port lock it waited out the stall (a second).
  EXPECT_LT(took.count(), test::scaled(500ms).count());
}

}  // namespace
}  // namespace pondrix
