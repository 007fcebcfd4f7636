// The live path, line by line, beside the floor in the same run: for each
// reader on its own pty, the time from a line's final LF to the host seeing
// its value, and per line the reader's CPU, wake-ups, heap allocations and
// system calls. The floor is a C reader blocked in read(); libserialport's
// sp_wait (Debian's libserialport0, loaded at run time) reads the same way
// Pondrix does, a wait and then a read. Usage:
// pondrix_live_path_bench [--smoke] [--report=PATH] [--label=TEXT] [--reps=N]
// pondrix_live_path_bench stream KIND SECONDS   (a line a millisecond, for a profiler;
//   KIND: floor, pair, sp, callback, wait, compat)
// Every reading thread runs one step above the default priority, as the
// session's reader asks for itself (nice -1, where the process may); the
// host and a waiting thread keep the default.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "interposers.h"
#include "latency.h"
#include "pondrix.h"
#include "pondrix_session.h"
#include "protocol/weight_line.h"
#include "scale_pty.h"
#include "session_on_pty.h"

namespace pondrix::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kPortBaud = 115200;
// Bounds a waiting host's sleep, and with it the time its loop needs to notice that it should end.
constexpr int kWaitLimitMs = 100;
constexpr unsigned kWarmUpLines = 20;
constexpr std::size_t kReadChunk = 256;
constexpr std::chrono::milliseconds kCountedLineGap{3};

enum class Kind { Floor, FloorWaiter, FloorPair, SpWait, Callback, Wait, Compat };

struct KindInfo {
  Kind kind;
  const char* name;
  bool hostWaits;  // the host thread sleeps until the line: its cost is the reader's
};

constexpr KindInfo kKinds[] = {
    {Kind::Floor, "floor: C reader blocked in read()", false},
    {Kind::FloorWaiter, "floor + a waiter on a condition variable", true},
    {Kind::FloorPair, "floor + a waiter on a futex word (the least pair of threads)", true},
    {Kind::SpWait, "libserialport sp_wait + sp_nonblocking_read", false},
    {Kind::Callback, "Pondrix session callback", false},
    {Kind::Wait, "Pondrix pondrix_wait(NEXT)", true},
    {Kind::Compat, "Pondrix compatibility reader (OpenDevice)", false},
};

// The net field's digits; the lines are numbered, so no allocation.
unsigned long netOf(const unsigned char* line, std::size_t count) {
  const std::size_t end = weight_line::kNet.position + weight_line::kNet.width;
  // The lone CR sent to wake a reader at its end is too short and counts as 0.
  if (count < end) return 0;
  unsigned long value = 0;
  for (std::size_t i = weight_line::kNet.position; i < end; ++i) {
    // Blanks are passed over, and so is a decimal point: "      42" is 42, but " 123.456" would be
    // 123456.
    if (line[i] >= '0' && line[i] <= '9') value = value * 10 + (line[i] - '0');
  }
  return value;
}

// The session's reader raises itself by one step (ReaderThread::raisePriority);
// the peers' readers do the same, so that no reader is favoured by the
// scheduler. Best effort, as there: unprivileged, all stay at the default.
void raiseLikeTheSessionReader() { setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), -1); }

int niceOf(long thread) {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

// What the least hand-over between two threads costs: the reader bumps a
// word and wakes the kernel only when someone sleeps on it, as the
// session's wake word does; no mutex, no condition variable.
class FutexWord {
 public:
  std::uint32_t current() const { return word_.load(); }
  void bump() {
    word_.fetch_add(1);
    if (sleepers_.load() != 0)
      syscall(SYS_futex, address(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
  // Until the word moves on from seen, or about the limit.
  void waitWhile(std::uint32_t seen, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (word_.load() == seen) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec relative{static_cast<time_t>(seconds.count()),
                              static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
      sleepers_.fetch_add(1);
      if (word_.load() == seen)
        syscall(SYS_futex, address(), FUTEX_WAIT_PRIVATE, seen, &relative, nullptr, 0);
      sleepers_.fetch_sub(1);
    }
  }

 private:
  std::uint32_t* address() { return reinterpret_cast<std::uint32_t*>(&word_); }  // NOLINT
  std::atomic<std::uint32_t> word_{0};
  std::atomic<std::uint32_t> sleepers_{0};
};

class Reader {
 public:
  virtual ~Reader() = default;
  // The value the host sees now: at once, or after a wait for the next line.
  virtual unsigned long current() = 0;
};

// Frames LF-ended lines for the two readers of our own; keeps the last value.
class LastLine {
 public:
  // True when a line ended among the bytes.
  bool feed(const unsigned char* bytes, std::size_t count) {
    // line_ and used_ outlive the call, since a line may come in several reads: 30 bytes first and
    // the LF later. The feeding thread alone touches them, so they need no lock.
    bool ended = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == '\n') {
        // The release here pairs with the acquire in value(). Two lines in one chunk leave the
        // second value alone to be seen.
        value_.store(netOf(line_, used_), std::memory_order_release);
        used_ = 0;
        ended = true;
      } else if (used_ < sizeof line_) {
        // Bytes beyond the buffer are dropped until the next LF starts a new line.
        line_[used_++] = bytes[i];
      }
    }
    return ended;
  }
  unsigned long value() const { return value_.load(std::memory_order_acquire); }

 private:
  unsigned char line_[kReadChunk] = {};
  std::size_t used_ = 0;
  std::atomic<unsigned long> value_{0};
};

// The least a host can do: one thread blocked in read(); with a waiter, it
// also notifies a condition variable per line, or bumps a futex word.
class FloorReader final : public Reader {
 public:
  enum class Waiter { None, ConditionVariable, FutexWord };
  FloorReader(ScalePty& scale, Waiter waiter) : scale_(scale), waiter_(waiter) {
    fd_ = open(scale.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("floor: open failed");
    termios raw{};
    tcgetattr(fd_, &raw);
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &raw);
    thread_ = std::thread([this] { run(); });
  }
  // A blocked read() returns only for a byte.
  ~FloorReader() override {
    stop_ = true;
    scale_.send("\r\n");
    thread_.join();
    close(fd_);
  }
  unsigned long current() override {
    if (waiter_ == Waiter::None) return last_.value();
    if (waiter_ == Waiter::FutexWord) {
      word_.waitWhile(word_.current(), std::chrono::milliseconds(kWaitLimitMs));
      return last_.value();
    }
    std::unique_lock<std::mutex> lock(lock_);
    const unsigned long seen = lines_;
    arrived_.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [&] { return lines_ > seen; });
    return last_.value();
  }

 private:
  void run() {
    raiseLikeTheSessionReader();
    unsigned char buffer[kReadChunk];
    while (!stop_) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      if (!last_.feed(buffer, static_cast<std::size_t>(got)) || waiter_ == Waiter::None) continue;
      if (waiter_ == Waiter::FutexWord) {
        word_.bump();
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(lock_);
        ++lines_;
      }
      arrived_.notify_all();
    }
  }

  ScalePty& scale_;
  const Waiter waiter_;
  int fd_ = -1;
  FutexWord word_;
  std::atomic<bool> stop_{false};
  LastLine last_;
  std::mutex lock_;
  std::condition_variable arrived_;
  unsigned long lines_ = 0;
  std::thread thread_;
};

// The few libserialport calls used, resolved from libserialport.so.0.
struct SerialPortLibrary {
  using Port = void;
  using Events = void;
  int (*getPortByName)(const char*, Port**) = nullptr;
  int (*open)(Port*, int) = nullptr;
  int (*setBaudrate)(Port*, int) = nullptr;
  int (*newEventSet)(Events**) = nullptr;
  int (*addPortEvents)(Events*, const Port*, int) = nullptr;
  int (*wait)(Events*, unsigned) = nullptr;
  int (*nonblockingRead)(Port*, void*, std::size_t) = nullptr;
  int (*close)(Port*) = nullptr;
  void (*freePort)(Port*) = nullptr;
  void (*freeEventSet)(Events*) = nullptr;
  // Set only when every function above was found, so a non-null handle means the whole table can
  // be called.
  void* handle = nullptr;

  // SP_MODE_READ and SP_EVENT_RX_READY, spelled out because the library's header is not included.
  static constexpr int kModeRead = 1;
  static constexpr int kEventRxReady = 1;

  static const SerialPortLibrary* get() {
    // Loaded once, on the first call, and shared by the readers that follow.
    static const SerialPortLibrary library = load();
    return library.handle ? &library : nullptr;
  }

 private:
  template <typename F>
  static void bind(void* handle, F& slot, const char* name) {
    // The slot's own type gives the cast its target. A missing symbol leaves the slot null, which
    // load() checks at the end.
    slot = reinterpret_cast<F>(dlsym(handle, name));
  }
  static SerialPortLibrary load() {
    SerialPortLibrary library;
    void* handle = dlopen("libserialport.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return library;
    bind(handle, library.getPortByName, "sp_get_port_by_name");
    bind(handle, library.open, "sp_open");
    bind(handle, library.setBaudrate, "sp_set_baudrate");
    bind(handle, library.newEventSet, "sp_new_event_set");
    bind(handle, library.addPortEvents, "sp_add_port_events");
    bind(handle, library.wait, "sp_wait");
    bind(handle, library.nonblockingRead, "sp_nonblocking_read");
    bind(handle, library.close, "sp_close");
    bind(handle, library.freePort, "sp_free_port");
    bind(handle, library.freeEventSet, "sp_free_event_set");
    if (library.getPortByName && library.open && library.setBaudrate && library.newEventSet &&
        library.addPortEvents && library.wait && library.nonblockingRead && library.close &&
        library.freePort && library.freeEventSet)
      library.handle = handle;
    return library;
  }
};

// sp_wait on the port's receive event, then one non-blocking read.
class SpWaitReader final : public Reader {
 public:
  SpWaitReader(ScalePty& scale, const SerialPortLibrary& sp) : scale_(scale), sp_(sp) {
    const char* step = nullptr;
    if (sp_.getPortByName(scale.slavePath().c_str(), &port_) != 0) {
      step = "sp_get_port_by_name";
    } else if (sp_.open(port_, sp_.kModeRead) != 0) {
      step = "sp_open";
    } else if (sp_.setBaudrate(port_, kPortBaud) != 0) {
      step = "sp_set_baudrate";
    } else if (sp_.newEventSet(&events_) != 0 || sp_.addPortEvents(events_, port_, sp_.kEventRxReady) != 0) {
      step = "the event set";
    }
    if (step) {
      // An exception from a constructor does not run the object's destructor, so what was acquired
      // must be released here.
      release();
      throw std::runtime_error(std::string("libserialport: ") + step + " failed on the pty");
    }
    thread_ = std::thread([this] { run(); });
  }
  ~SpWaitReader() override {
    stop_ = true;
    // sp_wait has no time limit, so these bytes are what brings the thread back to see stop_. Only
    // after the join may the port and the event set go.
    scale_.send("\r\n");
    thread_.join();
    release();
  }
  unsigned long current() override { return last_.value(); }

 private:
  void run() {
    raiseLikeTheSessionReader();
    unsigned char buffer[kReadChunk];
    while (!stop_) {
      if (sp_.wait(events_, 0) != 0) return;  // 0: no limit
      const int got = sp_.nonblockingRead(port_, buffer, sizeof buffer);
      if (got < 0) return;
      last_.feed(buffer, static_cast<std::size_t>(got));
    }
  }
  void release() {
    if (events_) sp_.freeEventSet(events_);
    if (port_) {
      sp_.close(port_);
      sp_.freePort(port_);
    }
    events_ = nullptr;
    port_ = nullptr;
  }

  ScalePty& scale_;
  const SerialPortLibrary& sp_;
  SerialPortLibrary::Port* port_ = nullptr;
  SerialPortLibrary::Events* events_ = nullptr;
  std::atomic<bool> stop_{false};
  LastLine last_;
  std::thread thread_;
};

pondrix_options sessionOptions() {
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = kPortBaud;
  options.stale_after_ms = 5000;
  return options;
}

// The callback stores the value where a spinning host sees it.
class CallbackReader final : public Reader {
 public:
  explicit CallbackReader(ScalePty& scale) : session_(scale.slavePath(), &options_) {}
  unsigned long current() override { return value_.load(std::memory_order_acquire); }

 private:
  static void PONDRIX_CALL store(pondrix_scale*, const pondrix_scale_event* event, void* user) {
    // Events of other kinds leave the value as it was. The cast drops decimals, which numbered
    // lines do not have.
    if (event->kind != PONDRIX_EVENT_READING) return;
    static_cast<CallbackReader*>(user)->value_.store(static_cast<unsigned long>(event->reading->net),
                                                     std::memory_order_release);
  }
  pondrix_options withCallback() {
    pondrix_options options = sessionOptions();
    options.callback = store;
    // The callback gets this pointer back, so the object must stay at its address while the
    // session lives.
    options.user = this;
    return options;
  }

  // The order matters: options_ is ready before session_ is built from it, and session_ goes first
  // at the end, while value_ still exists for a late callback.
  std::atomic<unsigned long> value_{0};
  pondrix_options options_ = withCallback();
  SessionOnPty session_;
};

class WaitReader final : public Reader {
 public:
  explicit WaitReader(ScalePty& scale) : session_(scale.slavePath(), &options_) {}
  unsigned long current() override {
    pondrix_reading reading;
    pondrix_reading_init(&reading);
    // The time limit lets the caller's loop check its end condition even when no line comes.
    pondrix_wait(session_.get(), PONDRIX_WAIT_NEXT, kWaitLimitMs, &reading);
    return static_cast<unsigned long>(reading.net);
  }

 private:
  pondrix_options options_ = sessionOptions();
  SessionOnPty session_;
};

class CompatReader final : public Reader {
 public:
  explicit CompatReader(ScalePty& scale) {
    // The calls pass no handle around, so two readers of this kind at once could not be told
    // apart.
    if (OpenDevice(scale.slavePath().c_str(), kPortBaud) != 1) throw std::runtime_error("OpenDevice failed");
  }
  ~CompatReader() override { CloseScale(); }
  unsigned long current() override {
    const char* weight = GetStringWeight();
    // No text counts as 0, below the first measured line's 1.
    return weight ? std::strtoul(weight, nullptr, 10) : 0;
  }
};

std::unique_ptr<Reader> makeReader(Kind kind, ScalePty& scale) {
  switch (kind) {
    case Kind::Floor: return std::make_unique<FloorReader>(scale, FloorReader::Waiter::None);
    case Kind::FloorWaiter:
      return std::make_unique<FloorReader>(scale, FloorReader::Waiter::ConditionVariable);
    case Kind::FloorPair: return std::make_unique<FloorReader>(scale, FloorReader::Waiter::FutexWord);
    case Kind::SpWait: {
      const SerialPortLibrary* sp = SerialPortLibrary::get();
      if (!sp) return nullptr;
      return std::make_unique<SpWaitReader>(scale, *sp);
    }
    case Kind::Callback: return std::make_unique<CallbackReader>(scale);
    case Kind::Wait: return std::make_unique<WaitReader>(scale);
    case Kind::Compat: return std::make_unique<CompatReader>(scale);
  }
  return nullptr;
}

// Lines of value 0 until the reader has shown one: the session is live, the
// first line's one-time allocations are behind, and no numbered line is
// taken as seen early.
void warmUp(ScalePty& scale) {
  for (unsigned i = 0; i < kWarmUpLines; ++i) {
    scale.send(numberedLine(0) + "\n");
    std::this_thread::sleep_for(1ms);
  }
  // Leaves time for the last of the zero lines to be read before the caller takes its first
  // figures.
  std::this_thread::sleep_for(50ms);
}

// The scale's writer, the reading threads and the host each keep to a core
// of their own (shared when the process has fewer), so every reader meets
// the same wake-up paths.
struct Cores {
  int writer = 0;
  int reader = 0;
  int host = 0;
};

Cores planCores() {
  const std::vector<int> cores = allowedCores();
  if (cores.empty()) throw std::runtime_error("no core to run on");
  // Wraps around when there are fewer than three: with cores 0 and 1 the writer and the host share
  // 0 and the reader has 1.
  const auto at = [&](std::size_t i) { return cores[i % cores.size()]; };
  return Cores{at(0), at(1), at(2)};
}

const Cores& cores() {
  // Planned once, at the first call, which must come before the calling thread is pinned:
  // allowedCores would then see a single core.
  static const Cores plan = planCores();
  return plan;
}

void pinReadingThreads() {
  // A new thread inherits its creator's cores, here the writer's, so the reader's threads have to
  // be moved. Runs before there is a host thread, which would be moved too.
  for (long thread : otherThreadIds()) pinThread(thread, cores().reader);
}

// ---- timing: latency, CPU and wake-ups per line ----

struct Timing {
  double median = 0;
  double cpuPerLine = 0;
  double wakesPerLine = 0;
  unsigned lost = 0;
  std::string nice;  // of the reading threads, before the host's start
};

// The distinct nice values of the threads the reader started.
std::string readingThreadsNice() {
  std::vector<int> values;
  for (long thread : otherThreadIds()) {
    const int value = niceOf(thread);
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  }
  std::string text;
  for (int value : values) text += (text.empty() ? "" : "/") + format("%d", value);
  return text;
}

// Stays 0 for a spinning host, so adding it to the reading threads' figures changes nothing.
struct HostCost {
  double cpuStart = 0;
  double cpuEnd = 0;
  long switchesStart = 0;
  long switchesEnd = 0;
};

Timing timeOnce(const KindInfo& info, unsigned lines) {
  ScalePty scale;
  const std::unique_ptr<Reader> reader = makeReader(info.kind, scale);
  pinReadingThreads();
  warmUp(scale);
  const std::string nice = readingThreadsNice();
  HostCost host;
  HostProbe probe;
  probe.started = [&] { pinThread(currentThreadId(), cores().host); };
  if (info.hostWaits) {
    probe.started = [&] {
      pinThread(currentThreadId(), cores().host);
      host.cpuStart = threadCpuSeconds();
      host.switchesStart = ownContextSwitches();
    };
    probe.ended = [&] {
      host.cpuEnd = threadCpuSeconds();
      host.switchesEnd = ownContextSwitches();
    };
  }
  const double cpuBefore = cpuSecondsOfOtherThreads();
  const long switchesBefore = contextSwitchesOfOtherThreads();
  const LatencyResult result = measureLatency(
      scale, lines, [&] { return reader->current(); }, probe);
  const double cpu = cpuSecondsOfOtherThreads() - cpuBefore + (host.cpuEnd - host.cpuStart);
  const long switches =
      contextSwitchesOfOtherThreads() - switchesBefore + (host.switchesEnd - host.switchesStart);
  Timing timing;
  timing.median = distributionOf(result.seconds).median;
  timing.cpuPerLine = cpu / lines;
  timing.wakesPerLine = static_cast<double>(switches) / lines;
  timing.lost = result.lost;
  timing.nice = nice;
  return timing;
}

// ---- counting: allocations and system calls per line ----

struct Counts {
  double allocationsPerLine = 0;
  bool syscallsCounted = false;
  double syscallsPerLine = 0;
  std::vector<std::pair<std::string, double>> byName;  // per line, most frequent first
};

// A waiting host runs on a thread of its own, traced with the reader.
class Waiter {
 public:
  explicit Waiter(Reader& reader) {
    std::promise<long> id;
    std::future<long> started = id.get_future();
    thread_ = std::thread([&reader, &id, this] {
      id.set_value(currentThreadId());
      while (!stop_) value_ = reader.current();
    });
    // Returns once the thread is running, so that otherThreadIds finds it when strace is attached.
    started.get();
  }
  ~Waiter() {
    // A waiting current() comes back within its time limit, so the join is short.
    stop_ = true;
    thread_.join();
  }
  unsigned long value() const { return value_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> value_{0};
  std::thread thread_;
};

Counts countOnce(const KindInfo& info, unsigned lines, bool traceSyscalls) {
  ScalePty scale;
  const std::unique_ptr<Reader> reader = makeReader(info.kind, scale);
  pinReadingThreads();
  warmUp(scale);
  std::vector<std::string> texts;
  for (unsigned i = 1; i <= lines; ++i) texts.push_back(numberedLine(i) + "\n");
  // Destroyed before the reader it calls, being declared after it.
  std::unique_ptr<Waiter> waiter;
  if (info.hostWaits) waiter = std::make_unique<Waiter>(*reader);
  // With a waiter the host's own calls are the ones under count, so this thread looks at the
  // stored value instead of waiting as well.
  const auto seen = [&] { return waiter ? waiter->value() : reader->current(); };
  std::this_thread::sleep_for(20ms);

  Counts counts;
  std::unique_ptr<SyscallCounter> tracer;
  // The list holds the reader's threads and the waiter but not this one, whose sends and sleeps
  // would swell the count.
  if (traceSyscalls) tracer = std::make_unique<SyscallCounter>(otherThreadIds());
  // The flag belongs to this thread alone; allocations on the reader's and the waiter's threads
  // still count.
  const UncountedThread notThisOne;
  const std::uint64_t allocationsBefore = allocationsSoFar();
  for (unsigned i = 1; i <= lines; ++i) {
    scale.send(texts[i - 1]);
    const auto patience = Clock::now() + 1s;
    while (seen() < i && Clock::now() < patience) std::this_thread::sleep_for(50us);
    // The host sees a line before the reader is back in its wait (under
    // strace, well before): the next line must find it waiting, or its
    // calls would be counted for a batch of two.
    std::this_thread::sleep_for(kCountedLineGap);
  }
  counts.allocationsPerLine = static_cast<double>(allocationsSoFar() - allocationsBefore) / lines;
  if (!tracer) return counts;
  const auto calls = tracer->stop();
  counts.syscallsCounted = !calls.empty();  // empty: strace could not write its summary
  for (const auto& [name, number] : calls) {
    const double perLine = static_cast<double>(number) / lines;
    // The summary's own sum, kept apart so it does not appear among the calls it adds up.
    if (name == "total") {
      counts.syscallsPerLine = perLine;
    } else {
      counts.byName.emplace_back(name, perLine);
    }
  }
  std::sort(counts.byName.begin(), counts.byName.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts;
}

// ---- a steady stream, for a profiler ----

void stream(const std::string& name, double seconds) {
  const struct {
    const char* name;
    Kind kind;
  } names[] = {{"floor", Kind::Floor},       {"pair", Kind::FloorPair}, {"sp", Kind::SpWait},
               {"callback", Kind::Callback}, {"wait", Kind::Wait},      {"compat", Kind::Compat}};
  const auto found =
      std::find_if(std::begin(names), std::end(names), [&](const auto& n) { return name == n.name; });
  if (found == std::end(names)) throw std::runtime_error("unknown reader " + name);
  const KindInfo& info = *std::find_if(std::begin(kKinds), std::end(kKinds),
                                       [&](const KindInfo& k) { return k.kind == found->kind; });
  ScalePty scale;
  const std::unique_ptr<Reader> reader = makeReader(info.kind, scale);
  if (!reader) throw std::runtime_error("this reader cannot run here");
  warmUp(scale);
  std::unique_ptr<Waiter> waiter;
  if (info.hostWaits) waiter = std::make_unique<Waiter>(*reader);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (unsigned i = 1; Clock::now() < end; ++i) {
    scale.send(numberedLine(i) + "\n");
    std::this_thread::sleep_for(1ms);
  }
}

// ---- the run ----

std::string ratio(double value, double floor) { return floor > 0 ? format("%.2f×", value / floor) : "-"; }

double medianOf(std::vector<double> values) { return distributionOf(std::move(values)).median; }

std::string callsText(const Counts& counts) {
  if (!counts.syscallsCounted) return "not counted";
  std::string text = format("%.2f", counts.syscallsPerLine);
  std::string parts;
  for (const auto& [name, perLine] : counts.byName) {
    // Rare calls are left out of the list but stay in the total: 12 calls over 300 lines are 0.04
    // and not named.
    if (perLine < 0.05) continue;
    parts += (parts.empty() ? "" : ", ") + format("%s %.2f", name.c_str(), perLine);
  }
  return parts.empty() ? text : text + " (" + parts + ")";
}

std::string libraryPath() {
  Dl_info info{};
  // Asks the loader which file pondrix_open came from, so the report names the library that was
  // really measured.
  if (dladdr(reinterpret_cast<void*>(&pondrix_open), &info) == 0 || !info.dli_fname) return "?";
  return info.dli_fname;
}

struct Row {
  std::vector<double> medians;
  std::vector<double> cpu;
  std::vector<double> wakes;
  unsigned lost = 0;
  Counts counts;
  bool ran = true;
  std::string nice;
};

void runAll(const Options& options, const std::string& label, unsigned repetitions) {
  const unsigned reps = options.smoke ? 1 : repetitions;
  const unsigned lines = options.smoke ? 30 : 300;
  const unsigned countedLines = options.smoke ? 30 : 300;
  const bool trace = !options.smoke && SyscallCounter::available();
  std::map<Kind, Row> rows;
  const bool haveSp = SerialPortLibrary::get() != nullptr;
  pinThread(currentThreadId(), cores().writer);
  for (unsigned rep = 0; rep < reps; ++rep) {
    for (const KindInfo& info : kKinds) {
      Row& row = rows[info.kind];
      if (info.kind == Kind::SpWait && !haveSp) {
        row.ran = false;
        continue;
      }
      const Timing timing = timeOnce(info, lines);
      row.medians.push_back(timing.median);
      row.cpu.push_back(timing.cpuPerLine);
      row.wakes.push_back(timing.wakesPerLine);
      row.lost += timing.lost;
      row.nice = timing.nice;
    }
  }
  for (const KindInfo& info : kKinds) {
    if (rows[info.kind].ran) rows[info.kind].counts = countOnce(info, countedLines, trace);
  }

  Report report(options, "Live path per line beside the floor" + (label.empty() ? "" : " (" + label + ")"));
  report.line(
      format("Library: `%s`. %u interleaved repetitions of %u numbered lines per reader, each on a "
             "fresh pty at %d baud; medians over the repetitions.",
             libraryPath().c_str(), reps, lines, kPortBaud));
  report.line(
      format("The scale's writer, the reading threads and the host keep to cores %d, %d and %d. CPU "
             "and wake-ups are the reading threads' (the reader's, and a waiting host's), not a "
             "spinning host's.",
             cores().writer, cores().reader, cores().host));
  report.line(
      format("Allocations and system calls come from a separate pass of %u lines (strace -c on the "
             "reading threads; the allocation counter skips the benchmark's own threads).",
             countedLines));
  if (!haveSp) report.line("libserialport0 is not installed: its row is not run.");
  report.line("");
  report.row({"reader", "median", "× floor", "CPU per line", "× floor", "wakes per line",
              "allocations per line", "system calls per line", "lines not seen", "reading threads' nice"});
  report.row({"---", "---", "---", "---", "---", "---", "---", "---", "---", "---"});
  const double floorMedian = medianOf(rows[Kind::Floor].medians);
  const double floorCpu = medianOf(rows[Kind::Floor].cpu);
  std::map<Kind, std::pair<double, double>> ratios;
  for (const KindInfo& info : kKinds) {
    const Row& row = rows[info.kind];
    if (!row.ran) continue;
    const double median = medianOf(row.medians);
    const double cpu = medianOf(row.cpu);
    ratios[info.kind] = {median / floorMedian, cpu / floorCpu};
    report.row({info.name, microseconds(median), ratio(median, floorMedian), microseconds(cpu),
                ratio(cpu, floorCpu), format("%.2f", medianOf(row.wakes)),
                format("%.2f", row.counts.allocationsPerLine), callsText(row.counts), format("%u", row.lost),
                row.nice});
  }
  report.line("");
  report.row({"target", "measured", "verdict"});
  report.row({"---", "---", "---"});
  const auto [waitLatency, waitCpu] = ratios[Kind::Wait];
  report.target("`pondrix_wait(NEXT)` median ≤ 1.3× the floor", format("%.2f×", waitLatency),
                waitLatency <= 1.3);
  report.target("`pondrix_wait(NEXT)` CPU per line ≤ 1.5× the floor", format("%.2f×", waitCpu),
                waitCpu <= 1.5);
  if (rows[Kind::SpWait].ran) {
    const double callbackCpu = ratios[Kind::Callback].second;
    const double spCpu = ratios[Kind::SpWait].second;
    report.target("callback CPU per line ≤ libserialport's sp_wait in the same run",
                  format("%.2f× against %.2f×", callbackCpu, spCpu), callbackCpu <= spCpu);
  }
  // What two threads cost by themselves, beside what the session adds to them.
  const auto [pairLatency, pairCpu] = ratios[Kind::FloorPair];
  report.line("");
  report.line(
      format("Against the least pair of threads (the futex-word waiter) instead of the floor: "
             "`pondrix_wait(NEXT)` %.2f× in latency and %.2f× in CPU per line.",
             waitLatency / pairLatency, waitCpu / pairCpu));
}

}  // namespace
}  // namespace pondrix::bench

int main(int argc, char** argv) {
  using namespace pondrix::bench;
  // Takes --smoke and --report out first, so the stream form below can count on exactly four
  // arguments.
  const Options options = parseOptions(argc, argv);
  std::string label;
  unsigned repetitions = 15;
  for (int i = 1; i < argc; ++i) {
    // 8 and 7 are the lengths of the two flags up to the value. The repetitions are raised to 1 at
    // least, so 0 or a word gives one.
    if (std::strncmp(argv[i], "--label=", 8) == 0) label = argv[i] + 8;
    if (std::strncmp(argv[i], "--reps=", 7) == 0)
      repetitions = static_cast<unsigned>(std::max(1ul, std::strtoul(argv[i] + 7, nullptr, 10)));
  }
  try {
    // Lives through the whole run, and inside the try block, so it is gone before a failure is
    // printed.
    const ScratchDirectory scratch;  // the compatibility reader's daily log
    if (argc == 4 && std::strcmp(argv[1], "stream") == 0) {
      stream(argv[2], std::strtod(argv[3], nullptr));
      return 0;
    }
    runAll(options, label, repetitions);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pondrix_live_path_bench: %s\n", failure.what());
    return 2;
  }
  return 0;
}
