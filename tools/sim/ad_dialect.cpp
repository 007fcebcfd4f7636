// A&D's standard format: "ST,+00123.45  g" frames, streamed or asked for
// with Q/S/SI/SIR; Z, R, T and PT: act. With the "AK, error code" setting
// control commands answer ACK and failures EC,Exx; without it they answer
// nothing.
#include <cmath>
#include <optional>

#include "sim/family_text.h"
#include "sim/plain_number.h"

namespace pondrix::sim {
// The dialects' helpers share names; each one's own namespace keeps them
// apart where files are compiled together.
namespace ad_dialect {
namespace {

using namespace family;

// Ends replies and requests alike: the splitter cuts at it and command() strips its length.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kDataWidth = 8;  // after the sign
constexpr std::size_t kUnitWidth = 3;
constexpr std::string_view kAck = "\x06";
constexpr std::string_view kUndefined = "EC,E01\r\n";
constexpr std::string_view kNotReady = "EC,E02\r\n";
constexpr std::string_view kFormatError = "EC,E06\r\n";
constexpr std::string_view kPresetHead = "PT:";

// The sign stands outside the data width, so a value that fits gives a frame of fixed length: with
// a two-letter header 2 + 1 + 1 + 8 + 3 + 2 = 17 bytes, the same as overFrame's.
std::string frame(std::string_view header, double value, int decimals, std::string_view unit) {
  return std::string(header) + "," + (value < 0 ? "-" : "+") + zeroFilled(value, decimals, kDataWidth) +
         padLeft(unit, kUnitWidth) + std::string(kLineEnd);
}

// Out of range shows every digit as 9, the point where the decimals put it.
std::string overFrame(int decimals, std::string_view unit) {
  // The point takes one of the eight places: two decimals leave 8 - 3 = 5 nines before it,
  // "99999.99"; none gives "99999999" with no point.
  const std::size_t fraction = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
  std::string nines(kDataWidth - (fraction > 0 ? fraction + 1 : 0), '9');
  if (fraction > 0) nines += "." + std::string(fraction, '9');
  return "OL,+" + nines + padLeft(unit, kUnitWidth) + std::string(kLineEnd);
}

// The record names a preset by its head alone.
std::string requestName(const std::string& text) {
  return text.rfind(kPresetHead, 0) == 0 ? std::string(kPresetHead) : text;
}

std::string weighed(const ScaleModel& model) {
  const Shown now = shown(model);
  const Reading& r = now.reading;
  // Range is tested before stability, so a reading out of range never goes out as ST or US,
  // however steady it is.
  if (r.overRange || r.underRange) return overFrame(now.decimals, model.config().unit);
  return frame(r.stable ? "ST" : "US", now.value, now.decimals, model.config().unit);
}

// Requests are answered in receive; what depends on time, a stream and a request waiting for a
// stable reading, is sent from tick. Both can be active at once.
class AdDialect : public Dialect {
 public:
  explicit AdDialect(const DialectConfig& config) : config_(config), streaming_(config.stream) {}

  void receive(std::string_view bytes, ScaleModel& model, double seconds, DialectOutput& out) override {
    for (const std::string& request : lines_.feed(bytes)) command(request, model, seconds, out);
  }

  void tick(ScaleModel& model, double seconds, DialectOutput& out) override {
    // Stability is asked first, so a reading that settles just at the deadline still gives a
    // weight. The wait ends either way, and a request is answered at most once; with
    // acknowledgements off a timeout passes in silence.
    if (waiting_ && (model.reading().stable || seconds >= waiting_->until)) {
      const bool stable = model.reading().stable;
      waiting_.reset();
      if (stable) {
        reply(out, weighed(model), "weight");
      } else {
        ack(out, kNotReady, "error");
      }
    }
    // Not an else: a tick that ends a wait while streaming sends the stream's frame as well.
    if (streaming_) reply(out, weighed(model), "weight");
  }

  bool ticking() const override { return streaming_ || waiting_.has_value(); }
  // A request that waits goes with the host that asked.
  void newHost() override {
    // Drops a half-received request, which would otherwise run into the new host's first one.
    // Streaming is left as it was.
    lines_.clear();
    waiting_.reset();
  }

 private:
  void command(const std::string& request, ScaleModel& model, double seconds, DialectOutput& out) {
    const std::string text = request.substr(0, request.size() - kLineEnd.size());
    // Known means recognized, not carried out: a refused zero is known and reports its own error
    // inside answer, so EC,E01 is left for requests no branch takes.
    const bool known = answer(request, text, model, seconds, out);
    hear(out, request, known ? requestName(text) : "unknown", known);
    if (!known) ack(out, kUndefined, "error");
  }

  bool answer(const std::string& request, const std::string& text, ScaleModel& model, double seconds,
              DialectOutput& out) {
    // These two answer at once, marked US while the reading is unsteady; S below holds its answer
    // back until it is stable.
    if (text == "Q" || text == "SI") {
      reply(out, weighed(model), "weight");
    } else if (text == "S" || text == "\x1bP") {
      if (model.reading().stable) {
        reply(out, weighed(model), "weight");
      } else {
        // There is one place to wait: a second S before the first is answered replaces it and
        // starts the timeout afresh, and the host gets a single answer.
        waiting_ = Waiting{request, text, seconds + kStabilityTimeout};
      }
    } else if (text == "SIR") {
      streaming_ = true;
      act(out, "stream", true, request);
    } else if (text == "C") {
      // Recorded only when a stream was really on, so the flag is read before it is cleared. The
      // ACK goes out even when there was nothing to cancel.
      if (streaming_) act(out, "stream-off", true, request);
      streaming_ = false;
      waiting_.reset();
      ack(out, kAck, "ack");
    } else if (text == "Z" || text == "R") {
      if (text == "R") ack(out, kAck, "ack");  // R acknowledges on receipt and again when done
      const bool done = model.zero(false);
      act(out, "zero", done, request);
      // With acknowledgements on, an R that succeeds sends ACK twice and a refused one ACK, then
      // EC,E02; Z sends only this second answer.
      ack(out, done ? kAck : kNotReady, done ? "ack" : "error");
    } else if (text == "T") {
      const bool done = model.tare();
      act(out, "tare", done, request);
      ack(out, done ? kAck : kNotReady, done ? "ack" : "error");
    } else if (text.rfind(kPresetHead, 0) == 0) {
      presetTare(request, text.substr(kPresetHead.size()), model, out);
    } else {
      return identify(text, model, out);
    }
    return true;
  }

  // Last in the chain of requests, so false from here makes the whole request unknown. These
  // queries only read the model.
  bool identify(const std::string& text, const ScaleModel& model, DialectOutput& out) {
    const ScaleConfig& scale = model.config();
    if (text == "?ID") {
      reply(out, "ID," + config_.serial + std::string(kLineEnd), "id");
    } else if (text == "?SN") {
      reply(out, "SN," + config_.serial + std::string(kLineEnd), "id");
    } else if (text == "?TN") {
      reply(out, "TN,pondrix-sim" + std::string(kLineEnd), "id");
    } else if (text == "?PT") {
      reply(out, frame("PT", model.reading().tare, scale.decimals, scale.unit), "weight");
    } else {
      return false;
    }
    return true;
  }

  // "PT:" value [unit]; a preset of 0 is how A&D clears the tare.
  void presetTare(const std::string& request, const std::string& rest, ScaleModel& model,
                  DialectOutput& out) {
    const std::string& unit = model.config().unit;
    std::string value = rest;
    const std::size_t unitAt = value.rfind(unit);
    // The unit is cut only where it ends the text: with unit kg, "12.5 kg" becomes "12.5 " and
    // then "12.5". Any other unit stays in the text for parseNumber to judge.
    if (unitAt != std::string::npos && unitAt + unit.size() == value.size()) value.erase(unitAt);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    const std::optional<double> number = parseNumber(value);
    // Text that is no number never reaches the model, and no action is recorded for it.
    if (!number) return ack(out, kFormatError, "error");
    const bool done = model.presetTare(*number);
    // An exact comparison will do, as the number comes straight from the text. The name follows
    // the request, so a refused 0 is still recorded as clear-tare.
    act(out, *number == 0.0 ? "clear-tare" : "preset-tare", done, request);
    // A refused preset answers with the format error, unlike Z and T, which answer not ready.
    ack(out, done ? kAck : kFormatError, done ? "ack" : "error");
  }

  // Acknowledgements and error codes go out only with the AK setting on.
  void ack(DialectOutput& out, std::string_view bytes, std::string_view kind) const {
    if (config_.acknowledge) reply(out, std::string(bytes), kind);
  }

  DialectConfig config_;
  LineSplitter lines_{kLineEnd};
  bool streaming_ = false;
  std::optional<Waiting> waiting_;
};

}  // namespace
}  // namespace ad_dialect

std::unique_ptr<Dialect> makeAdDialect(const DialectConfig& config) {
  return std::make_unique<ad_dialect::AdDialect>(config);
}

}  // namespace pondrix::sim
