// SMA SCP-0499 levels 1 and 2: "<LF>" command "<CR>", answered by the
// 20-byte standard frame or a "<LF>xxx:yyyy<CR>" listing line; ESC alone
// aborts whatever runs, including a stream.
#include <array>
#include <optional>

#include "sim/family_text.h"
#include "sim/line_format.h"
#include "sim/plain_number.h"

namespace pondrix::sim {
// The dialects' helpers share names; each one's own namespace keeps them
// apart where files are compiled together.
namespace sma_dialect {
namespace {

using namespace family;

constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr char kEsc = '\x1b';
// With the six bytes in front and the CR behind, these two widths make up the frame: 6 + 10 + 3 +
// 1 = 20.
constexpr std::size_t kWeightWidth = 10;
constexpr std::size_t kUnitWidth = 3;
// Counts the LF. The check runs as each byte is added, before the CR, so a full request can reach
// 33 bytes.
constexpr std::size_t kMaxFrame = 32;
// As wide as kWeightWidth, because frame() does not pad the weight field.
constexpr std::string_view kDashes = "----------";
constexpr std::string_view kUnknown = "\n?\r";
constexpr std::string_view kNoDiagnosticError = "\n    \r";

// Filled by position as {status, mode, motion}, so the order of the members matters.
struct FrameFlags {
  char status = ' ';
  char mode = 'G';
  bool motion = false;
};

// The caller must pass a weight of exactly kWeightWidth characters; only the unit is padded here.
// An empty unit leaves that field blank.
std::string frame(const FrameFlags& flags, std::string_view weight, std::string_view unit) {
  std::string out(1, kLf);
  out += flags.status;
  out += '1';  // a single-range scale
  out += flags.mode;
  out += flags.motion ? 'M' : ' ';
  out += ' ';  // reserved
  out += weight;
  out += padRight(unit, kUnitWidth);
  out += kCr;
  return out;
}

// Lower case marks the high-resolution reply to H or Q, and N or n a tare in effect.
char modeLetter(const Reading& reading, bool highResolution) {
  if (highResolution) return reading.tareActive ? 'n' : 'g';
  return reading.tareActive ? 'N' : 'G';
}

// The order decides: a gross slightly below zero gives U even when the model also reports zero.
char statusLetter(const Reading& reading) {
  if (reading.overRange) return 'O';
  if (reading.underRange || reading.gross < 0) return 'U';
  return reading.atZero ? 'Z' : ' ';
}

// Flags, value and decimals all come from the one `now`, so a frame cannot mix two states of the
// scale.
std::string weightFrame(const ScaleModel& model, bool highResolution) {
  const Shown now = shown(model, highResolution ? 1 : 0);
  FrameFlags flags{statusLetter(now.reading), modeLetter(now.reading, highResolution), !now.reading.stable};
  return frame(flags, fieldText(now.value, now.decimals, kWeightWidth), model.config().unit);
}

// The status stays blank whatever the range, and the tare keeps the configured decimals, with no
// high-resolution form.
std::string tareFrame(const ScaleModel& model) {
  const Reading now = model.reading();
  FrameFlags flags{' ', 'T', !now.stable};
  return frame(flags, fieldText(now.tare, model.config().decimals, kWeightWidth), model.config().unit);
}

// E (zero error) or T (tare error): the weight field all dashes.
std::string errorFrame(const ScaleModel& model, char status) {
  const Reading now = model.reading();
  return frame(FrameFlags{status, modeLetter(now, false), !now.stable}, kDashes, model.config().unit);
}

std::string listingLine(std::string_view text) { return std::string(1, kLf) + std::string(text) + kCr; }

// Input builds up in frame_ until a CR completes a request. Most requests are answered at once; P,
// Q, Z and T on a moving scale are parked in waiting_, and tick() finishes them. A stream and a
// parked request never coexist, since each new request first ends both.
class SmaDialect : public Dialect {
 public:
  // A configured stream runs before any request arrives, at normal resolution.
  explicit SmaDialect(const DialectConfig& config) : config_(config), streaming_(config.stream) {}

  // A request may come split over several calls, as frame_ keeps the part read so far. Bytes
  // outside a frame are ignored: "Z\r" without its LF does nothing.
  void receive(std::string_view bytes, ScaleModel& model, double seconds, DialectOutput& out) override {
    for (const char byte : bytes) {
      if (byte == kEsc) {
        abort(out);
      } else if (byte == kLf) {
        // An LF inside a frame starts over and drops what came before it.
        frame_.assign(1, kLf);
      } else if (byte == kCr && !frame_.empty()) {
        frame_ += kCr;
        request(frame_, model, seconds, out);
        frame_.clear();
      } else if (!frame_.empty()) {
        frame_ += byte;
        // Dropping the frame also skips the rest of the run, because nothing is collected again
        // until the next LF.
        if (frame_.size() > kMaxFrame) frame_.clear();
      }
    }
  }

  void tick(ScaleModel& model, double seconds, DialectOutput& out) override {
    if (waiting_ && (model.reading().stable || seconds >= waiting_->until)) {
      // Copied first, since the reset destroys the request that finish() still needs.
      const Waiting done = *waiting_;
      waiting_.reset();
      // Stability is read again here, so a scale that settles just at the deadline still gets its
      // normal answer.
      finish(done, model.reading().stable, model, out);
    }
    if (streaming_) reply(out, weightFrame(model, streamHighResolution_), "weight");
  }

  bool ticking() const override { return streaming_ || waiting_.has_value(); }
  // A request that waits goes with the host that asked.
  void newHost() override {
    frame_.clear();
    waiting_.reset();
  }

 private:
  // The ESC is recorded even when nothing runs. A parked request is dropped without a reply.
  void abort(DialectOutput& out) {
    hear(out, std::string(1, kEsc), "ESC", true);
    stopStream(std::string(1, kEsc), out);
    waiting_.reset();
  }

  // Does nothing without a stream, so "stream-off" is recorded only when one really ended.
  // `request` holds the bytes that ended it.
  void stopStream(std::string_view request, DialectOutput& out) {
    if (!streaming_) return;
    streaming_ = false;
    act(out, "stream-off", true, request);
  }

  void request(const std::string& bytes, ScaleModel& model, double seconds, DialectOutput& out) {
    // Strips LF and CR. The bytes hold at least those two, so the length cannot wrap; "\n\r" gives
    // an empty body, which is answered with "?".
    const std::string_view body = std::string_view(bytes).substr(1, bytes.size() - 2);
    // Even an unknown request ends the stream and the wait. An S during an R stream therefore
    // records "stream-off" and then "stream".
    stopStream(bytes, out);
    waiting_.reset();
    const bool known = answer(bytes, body, model, seconds, out);
    hear(out, bytes, known ? std::string(body.substr(0, 1)) : "unknown", known);
    if (!known) reply(out, std::string(kUnknown), "error");
  }

  // False for a request SMA has not.
  bool answer(const std::string& bytes, std::string_view body, ScaleModel& model, double seconds,
              DialectOutput& out) {
    // Must come before the length check, which turns away every other body longer than one letter.
    if (body.size() > 1 && body[0] == 'T') return presetTare(bytes, body.substr(1), model, out);
    if (body.size() != 1) return false;
    switch (body[0]) {
      case 'W': reply(out, weightFrame(model, false), "weight"); return true;
      case 'H': reply(out, weightFrame(model, true), "weight"); return true;
      case 'P':
      case 'Q':
      case 'Z':
      case 'T':
        // The request is copied with its deadline, because receive() clears the frame it came
        // from.
        waitOrFinish(Waiting{bytes, std::string(body), seconds + kStabilityTimeout}, model, out);
        return true;
      case 'M': reply(out, tareFrame(model), "weight"); return true;
      case 'C': clearTare(bytes, model, out); return true;
      case 'D': reply(out, std::string(kNoDiagnosticError), "info"); return true;
      case 'A': return listing(about(), aboutAt_ = 0, out);
      case 'B': return listing(about(), ++aboutAt_, out);
      case 'I': return listing(information(model), infoAt_ = 0, out);
      case 'N': return listing(information(model), ++infoAt_, out);
      case 'R':
      case 'S': startStream(bytes, body[0] == 'S', out); return true;
      default: return false;
    }
  }

  void waitOrFinish(const Waiting& request, ScaleModel& model, DialectOutput& out) {
    // On a moving scale nothing is sent yet; tick() sends the answer.
    if (model.reading().stable) return finish(request, true, model, out);
    waiting_ = request;
  }

  // P and Q answer dashes after the time-out; Z and T try anyway, as a
  // scale whose stability wait ran out reports the error it then meets.
  void finish(const Waiting& request, bool stable, ScaleModel& model, DialectOutput& out) {
    const char what = request.name[0];
    if (what == 'P' || what == 'Q') {
      const bool highResolution = what == 'Q';
      const Reading now = model.reading();
      if (stable) return reply(out, weightFrame(model, highResolution), "weight");
      return reply(out, frame(FrameFlags{' ', modeLetter(now, highResolution), false}, kDashes, ""),
                   "weight");
    }
    if (what == 'Z') {
      // model.zero() is called only on a stable scale. After a time-out the action is recorded as
      // not done and the E frame goes out.
      const bool done = stable && model.zero();
      act(out, "zero", done, request.request);
      return reply(out, done ? weightFrame(model, false) : errorFrame(model, 'E'), "weight");
    }
    // As for zero: no tare is attempted unless stable. The frame is built after the tare, so it
    // shows the new state.
    const bool done = stable && model.tare();
    act(out, "tare", done, request.request);
    reply(out, done ? weightFrame(model, false) : errorFrame(model, 'T'), "weight");
  }

  // Text that is no number returns false and gets "?"; a number the model refuses gets the T error
  // frame. Unlike a plain T, this does not wait for stability.
  bool presetTare(const std::string& bytes, std::string_view value, ScaleModel& model, DialectOutput& out) {
    const std::optional<double> number = parseNumber(value);
    if (!number) return false;
    const bool done = model.presetTare(*number);
    act(out, "preset-tare", done, bytes);
    reply(out, done ? weightFrame(model, false) : errorFrame(model, 'T'), "weight");
    return true;
  }

  void clearTare(const std::string& bytes, ScaleModel& model, DialectOutput& out) {
    act(out, "clear-tare", model.clearTare(), bytes);
    reply(out, weightFrame(model, false), "weight");
  }

  // Sends nothing itself: the first frame comes with the next tick.
  void startStream(const std::string& bytes, bool highResolution, DialectOutput& out) {
    streaming_ = true;
    streamHighResolution_ = highResolution;
    act(out, "stream", true, bytes);
  }

  // Past the END line a listing answers "?", as any unknown request.
  static bool listing(const std::vector<std::string>& lines, std::size_t at, DialectOutput& out) {
    if (at >= lines.size()) return false;
    reply(out, listingLine(lines[at]), "info");
    return true;
  }

  std::vector<std::string> about() const {
    return {"SMA:1/1.0", "MFG:Pondrix", "MOD:pondrix-sim", "REV:1.0", "SN_:" + config_.serial, "END:"};
  }

  // With unit kg and two decimals the capacity line begins "CAP:kg :" and ends ":1:2".
  static std::vector<std::string> information(const ScaleModel& model) {
    const ScaleConfig& scale = model.config();
    const std::string capacity = valueText(scale.capacity, scale.decimals);
    return {
        "SMA:2/1.0", "TYP:S",
        "CAP:" + padRight(scale.unit, kUnitWidth) + ":" + capacity + ":1:" + std::to_string(scale.decimals),
        "CMD:HPQTMCRS", "END:"};
  }

  DialectConfig config_;
  std::string frame_;  // from its LF on; empty outside a frame
  bool streaming_ = false;
  bool streamHighResolution_ = false;
  std::optional<Waiting> waiting_;
  std::size_t aboutAt_ = 0;
  std::size_t infoAt_ = 0;
};

}  // namespace
}  // namespace sma_dialect

std::unique_ptr<Dialect> makeSmaDialect(const DialectConfig& config) {
  return std::make_unique<sma_dialect::SmaDialect>(config);
}

}  // namespace pondrix::sim
