#include "sim/wire_loop.h"

#include <algorithm>
#include <array>

#include "protocol/uart_framing.h"

namespace pondrix::sim {
namespace {

constexpr double kBitsPerByte = 10.0;
constexpr std::size_t kReadChunk = 4096;
// The rate both ends run at when neither the options nor the port say.
constexpr double kUnstatedBaud = 9600;

// Where the write that carries on from `written` ends: the end of its
// fragment, or of the emission when it has none.
std::size_t fragmentEnd(const Emission& emission, std::size_t written) {
  std::size_t end = 0;
  for (const std::size_t size : emission.fragments) {
    end += size;
    if (end > written) return end;
  }
  return emission.bytes.size();
}

}  // namespace

WireLoop::WireLoop(WireSession& session, WirePort& port, WireTiming timing, WireCable cable)
    : session_(session),
      port_(port),
      timing_(timing),
      cable_(cable),
      uart_(cable.seed),
      inbound_(cable.seed + 1),
      start_(std::chrono::steady_clock::now()) {}

double WireLoop::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

WireLoop::End WireLoop::run() {
  for (;;) {
    const double now = elapsed();
    if (timing_.hangupAfter && now >= *timing_.hangupAfter) return End::Hangup;
    if (timing_.duration && now >= *timing_.duration) return End::Duration;
    followHost();
    sendLineIfDue(now);
    writeReady(now);
    followHost();

    const WirePort::Ready ready = port_.wait(wakeAfter(elapsed()), deviceFull_);
    if (ready.stop) return End::Signal;
    if (ready.room) deviceFull_ = false;
    if (ready.input) readCommands(elapsed());
  }
}

// Bytes meant for a host that left are lost with it, as is a command it
// had begun; the next host starts afresh.
void WireLoop::followHost() {
  const std::uint64_t host = port_.host();
  if (host == host_) return;
  host_ = host;
  queue_.clear();
  deviceFull_ = false;
  session_.newHost();
}

void WireLoop::queue(std::vector<Outgoing> outgoing, bool weight) {
  for (Outgoing& out : outgoing) {
    if (queue_.size() >= kMaxQueued) return;
    const double byteTime = mismatchBaud(out.emission);
    queue_.push_back(Pending{std::move(out), weight, 0, byteTime});
  }
}

// The host's rate is looked at per line, so a host that tries one rate
// after another meets each in turn.
double WireLoop::mismatchBaud(Emission& emission) {
  const double byteTime = timing_.baud > 0 ? kBitsPerByte / timing_.baud : 0.0;
  const auto ends = mismatch();
  if (!ends) return byteTime;
  const double sent = static_cast<double>(emission.bytes.size());
  emission.bytes = uart_.receive(emission.bytes, ends->first, ends->second);
  emission.fragments.clear();
  if (ends->first.baud != ends->second.baud) emission.faults.emplace_back("baud");
  if (ends->first.framing != ends->second.framing) emission.faults.emplace_back("framing");
  if (emission.bytes.empty()) return byteTime;
  return byteTime * sent / static_cast<double>(emission.bytes.size());
}

// A scale of no stated rate runs at whatever the host set.
std::optional<std::pair<UartSetting, UartSetting>> WireLoop::mismatch() const {
  const std::optional<double> readerBaud = cable_.readerBaud ? cable_.readerBaud : port_.readerBaud();
  const double scaleBaud = cable_.scaleBaud > 0 ? cable_.scaleBaud : readerBaud.value_or(kUnstatedBaud);
  const UartSetting scale{scaleBaud, cable_.scaleFraming};
  const UartSetting reader{readerBaud.value_or(scaleBaud),
                           cable_.readerFraming.value_or(cable_.scaleFraming)};
  if (scale.baud == reader.baud && scale.framing == reader.framing) return std::nullopt;
  return std::make_pair(scale, reader);
}

// A 7-bit UART delivers 7 bits, whatever the byte held.
std::string WireLoop::heardBytes(std::string_view sent) {
  const auto ends = mismatch();
  std::string heard = ends ? inbound_.receive(sent, ends->second, ends->first) : std::string(sent);
  if (cable_.scaleFraming.dataBits == 7) {
    for (char& byte : heard) byte = static_cast<char>(static_cast<unsigned char>(byte) & kSevenBitMask);
  }
  return heard;
}

bool WireLoop::weightPending() const {
  return std::any_of(queue_.begin(), queue_.end(), [](const Pending& p) { return p.weight; });
}

// A line that is due while the previous one is still going out is skipped,
// as a scale whose transmitter is busy would skip it.
void WireLoop::sendLineIfDue(double now) {
  if (host_ == 0 || cable_.crossed) return;
  if (timing_.rate <= 0) {
    if (queue_.empty() && session_.ticking()) queue(session_.nextWeight(now), true);
    return;
  }
  if (now < nextLineAt_) return;
  if (!weightPending()) queue(session_.nextWeight(now), true);
  const double period = 1.0 / timing_.rate;
  nextLineAt_ += period;
  if (nextLineAt_ <= now) nextLineAt_ = now + period;
}

void WireLoop::writeReady(double now) {
  while (host_ != 0 && !queue_.empty() && !deviceFull_ && wireFreeAt_ <= now) {
    if (!writeFront(now)) return;
    now = elapsed();
  }
}

// Writes the next burst of the front emission; false when nothing could go.
bool WireLoop::writeFront(double now) {
  Pending& front = queue_.front();
  const Emission& emission = front.outgoing.emission;
  const std::size_t end = fragmentEnd(emission, front.written);
  std::size_t count = end - front.written;
  const double byteTime = front.byteTime;
  if (byteTime > 0)
    count = std::min(count, std::max<std::size_t>(1, static_cast<std::size_t>(kPaceSlice / byteTime)));
  const std::size_t got = port_.write(emission.bytes.data() + front.written, count);
  if (got == 0) {
    deviceFull_ = true;
    return false;
  }
  front.written += got;
  wireFreeAt_ = std::max(wireFreeAt_, now) + static_cast<double>(got) * byteTime;
  if (front.written == emission.bytes.size()) {
    session_.wasSent(front.outgoing, elapsed());
    queue_.pop_front();
  } else if (front.written == end) {
    wireFreeAt_ += kFragmentPause;
  }
  return true;
}

void WireLoop::readCommands(double now) {
  std::array<char, kReadChunk> buffer{};
  for (;;) {
    const std::size_t got = port_.read(buffer.data(), buffer.size());
    if (got == 0) return;
    if (cable_.crossed) continue;
    const std::string_view sent(buffer.data(), got);
    const std::string heard = heardBytes(sent);
    queue(session_.receive(heard, now, heard == sent ? std::string_view() : sent), false);
  }
}

std::optional<double> WireLoop::wakeAfter(double now) const {
  std::optional<double> at;
  const auto consider = [&at](double when) { at = at ? std::min(*at, when) : when; };
  if (timing_.hangupAfter) consider(*timing_.hangupAfter);
  if (timing_.duration) consider(*timing_.duration);
  // With no host there is nothing to send: only a host, a stop or a deadline wakes the loop.
  if (host_ != 0 && !cable_.crossed) {
    if (timing_.rate > 0) {
      consider(nextLineAt_);
    } else if (queue_.empty() && session_.ticking()) {
      consider(now);
    }
    if (!queue_.empty() && !deviceFull_) consider(wireFreeAt_);
  }
  if (!at) return std::nullopt;
  return std::max(0.0, *at - now);
}

}  // namespace pondrix::sim
