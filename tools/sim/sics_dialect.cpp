// MT-SICS levels 0 and 1: upper-case commands ending in CR LF, answered by
// the command's name, a status token and data. S, Z and T wait for
// stability; another command meanwhile finds the balance busy.
#include <optional>
#include <sstream>

#include "sim/family_text.h"
#include "sim/plain_number.h"

namespace pondrix::sim {
// The dialects' helpers share names; each one's own namespace keeps them
// apart where files are compiled together.
namespace sics_dialect {
namespace {

using namespace family;

constexpr std::string_view kLineEnd = "\r\n";
// Value, blank and unit right-aligned together: "     100.00 g", "    129.07 kg".
constexpr std::size_t kValueAndUnitWidth = 13;

std::string line(std::string_view text) { return std::string(text) + std::string(kLineEnd); }

std::string weightData(double value, int decimals, std::string_view unit) {
  // Number and unit are padded as one text, so a longer unit moves the digits left instead of
  // widening the line: "100.00 g" has 8 characters and gets 5 blanks, "129.07 kg" has 9 and gets
  // 4.
  return padLeft(valueText(value, decimals) + " " + std::string(unit), kValueAndUnitWidth);
}

// "S S ..." stable, "S D ..." dynamic; "+" over, "-" under range.
std::string weighed(std::string_view name, const ScaleModel& model) {
  const Shown now = shown(model);
  // Range is checked before motion, so an out-of-range load gives the sign without a value even
  // while it is still moving.
  if (now.reading.overRange) return line(std::string(name) + " +");
  if (now.reading.underRange) return line(std::string(name) + " -");
  const char* state = now.reading.stable ? " S " : " D ";
  return line(std::string(name) + state + weightData(now.value, now.decimals, model.config().unit));
}

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// At most one of the stream and the waiting request is active: command() ends the stream before a
// request can start to wait, and SIR is refused while one waits. A waiting request is finished
// only from tick(), so ticks must go on for as long as ticking() is true.
class SicsDialect : public Dialect {
 public:
  explicit SicsDialect(const DialectConfig& config) : config_(config), streaming_(config.stream) {}

  void receive(std::string_view bytes, ScaleModel& model, double seconds, DialectOutput& out) override {
    for (const std::string& request : lines_.feed(bytes)) command(request, model, seconds, out);
  }

  void tick(ScaleModel& model, double seconds, DialectOutput& out) override {
    if (waiting_ && (model.reading().stable || seconds >= waiting_->until)) {
      // Copied before the reset because finish() takes a reference, which must not point into the
      // emptied optional.
      const Waiting done = *waiting_;
      waiting_.reset();
      finish(done, model.reading().stable, model, out);
    }
    if (streaming_) reply(out, weighed("S", model), "weight");
  }

  bool ticking() const override { return streaming_ || waiting_.has_value(); }
  // A request that waits goes with the host that asked.
  void newHost() override {
    // Drops a half-received line, so that its start is not joined to the next host's first
    // command. A running stream is left on.
    lines_.clear();
    waiting_.reset();
  }

 private:
  void command(const std::string& request, ScaleModel& model, double seconds, DialectOutput& out) {
    // Relies on every request from the splitter still carrying its CR LF.
    const std::string_view text = std::string_view(request).substr(0, request.size() - kLineEnd.size());
    const std::vector<std::string> parts = words(text);
    const std::string name = parts.empty() ? "" : parts[0];
    // Comes before the busy check, since "@" must be able to cancel a waiting request.
    if (name == "@") return reset(request, model, out);
    if (waiting_) {
      // The waiting request stays in place. The refusal names the command, except that all those
      // starting with S share one answer: SI and SIR get "S I", Z gets "Z I".
      hear(out, request, name, true);
      return reply(out, line((name.rfind('S', 0) == 0 ? "S" : name) + " I"), "error");
    }
    // Any command ends the stream, even an unknown one. SIR during a stream therefore records a
    // stream-off and then a new stream.
    if (streaming_) {
      streaming_ = false;
      act(out, "stream-off", true, request);
    }
    const bool known = answer(request, name, parts, model, seconds, out);
    hear(out, request, known ? name : "unknown", known);
    if (!known) reply(out, line("ES"), "error");
  }

  bool answer(const std::string& request, const std::string& name, const std::vector<std::string>& parts,
              ScaleModel& model, double seconds, DialectOutput& out) {
    const ScaleConfig& scale = model.config();
    // Only TA takes parameters; "S 1" is answered with ES.
    if (parts.size() > 1 && name != "TA") return false;
    if (name == "I1") return info(out, "I1 A \"01\" \"2.00\" \"2.00\" \"2.00\" \"1.0\"");
    if (name == "I2") {
      return info(
          out, "I2 A \"pondrix-sim " + valueText(scale.capacity, scale.decimals) + " " + scale.unit + "\"");
    }
    if (name == "I4") return info(out, "I4 A \"" + config_.serial + "\"");
    if (name == "SI") {
      reply(out, weighed("S", model), "weight");
      return true;
    }
    if (name == "SIR") {
      // Nothing is sent here; the first weight goes out with the next tick.
      streaming_ = true;
      act(out, "stream", true, request);
      return true;
    }
    if (name == "S" || name == "Z" || name == "T") {
      // The deadline is an absolute time on the same clock as the seconds passed to tick().
      const Waiting wait{request, name, seconds + kStabilityTimeout};
      if (model.reading().stable) {
        finish(wait, true, model, out);
      } else {
        waiting_ = wait;
      }
      return true;
    }
    if (name == "ZI") {
      zeroNow(request, model, out);
    } else if (name == "TI") {
      tareNow(request, model, out);
    } else if (name == "TA") {
      tareValue(request, parts, model, out);
    } else if (name == "TAC") {
      // Acknowledged even when there was no tare to clear; only the recorded action then shows
      // false.
      act(out, "clear-tare", model.clearTare(), request);
      reply(out, line("TAC A"), "ack");
    } else {
      return false;
    }
    return true;
  }

  static bool info(DialectOutput& out, const std::string& text) {
    reply(out, line(text), "id");
    return true;
  }

  // Reached with stable true from answer() or tick(), and with stable false only when the deadline
  // passed in tick().
  void finish(const Waiting& request, bool stable, ScaleModel& model, DialectOutput& out) {
    if (request.name == "S") {
      return reply(out, stable ? weighed("S", model) : line("S I"), "weight");
    }
    const Reading now = model.reading();
    const std::string range = now.overRange ? " +" : now.underRange ? " -" : "";
    if (request.name == "Z") {
      // After a time-out the model is not touched. With a capacity of 30 and 2 decimals, zeroing
      // works up to 0.60 from zero: a steady 5.00 is refused with "Z I", a steady 31.00, beyond
      // 30.09, with "Z +".
      const bool done = stable && model.zero();
      act(out, "zero", done, request.request);
      return reply(out, line("Z" + (done ? std::string(" A") : range.empty() ? " I" : range)), "ack");
    }
    // The model also refuses a negative gross that is not yet under range, which gives "T I".
    const bool done = stable && model.tare();
    act(out, "tare", done, request.request);
    if (!done) return reply(out, line("T" + (range.empty() ? std::string(" I") : range)), "ack");
    reply(out, line("T S " + tareData(model)), "ack");
  }

  static std::string tareData(const ScaleModel& model) {
    return weightData(model.reading().tare, model.config().decimals, model.config().unit);
  }

  static void zeroNow(const std::string& request, ScaleModel& model, DialectOutput& out) {
    // Passing false waives only the stability condition; the limit on the distance from zero still
    // holds.
    const bool done = model.zero(false);
    act(out, "zero", done, request);
    reply(out, line(done ? "ZI A" : "ZI I"), "ack");
  }

  static void tareNow(const std::string& request, ScaleModel& model, DialectOutput& out) {
    // Motion does not prevent this tare, it only selects "TI D" over "TI S".
    const bool stable = model.reading().stable;
    const bool done = model.tare();
    act(out, "tare", done, request);
    if (!done) return reply(out, line("TI I"), "ack");
    reply(out, line(std::string(stable ? "TI S " : "TI D ") + tareData(model)), "ack");
  }

  // "TA" reads the tare; "TA <value> <unit>" presets it, in the scale's unit.
  static void tareValue(const std::string& request, const std::vector<std::string>& parts, ScaleModel& model,
                        DialectOutput& out) {
    const ScaleConfig& scale = model.config();
    if (parts.size() == 1) {
      return reply(out, line("TA A " + valueText(model.reading().tare, scale.decimals) + " " + scale.unit),
                   "ack");
    }
    // Exactly three words are needed, so "TA 1.25" without a unit is refused. A value here also
    // guarantees that parts[2] exists in the next check.
    const std::optional<double> value = parts.size() == 3 ? parseNumber(parts[1]) : std::nullopt;
    if (!value || parts[2] != scale.unit) return reply(out, line("TA L"), "error");
    const bool done = model.presetTare(*value);
    act(out, "preset-tare", done, request);
    if (!done) return reply(out, line("TA L"), "error");
    // Reads the tare back from the model, which rounds it to a division: with 2 decimals, 1.234 is
    // confirmed as 1.23.
    reply(out, line("TA A " + valueText(model.reading().tare, scale.decimals) + " " + scale.unit), "ack");
  }

  // Back to the state after power-on without zeroing: no stream, no
  // waiting command, no tare.
  void reset(const std::string& request, ScaleModel& model, DialectOutput& out) {
    hear(out, request, "@", true);
    waiting_.reset();
    if (streaming_) act(out, "stream-off", true, request);
    streaming_ = false;
    act(out, "reset", true, request);
    // Checked first so that no clear-tare is recorded when there was no tare. The zero and the
    // calibration are kept.
    if (model.reading().tareActive) act(out, "clear-tare", model.clearTare(), request);
    reply(out, line("I4 A \"" + config_.serial + "\""), "id");
  }

  DialectConfig config_;
  // Keeps an unfinished line between calls of receive().
  LineSplitter lines_{kLineEnd};
  bool streaming_ = false;
  std::optional<Waiting> waiting_;
};

}  // namespace
}  // namespace sics_dialect

std::unique_ptr<Dialect> makeSicsDialect(const DialectConfig& config) {
  return std::make_unique<sics_dialect::SicsDialect>(config);
}

}  // namespace pondrix::sim
