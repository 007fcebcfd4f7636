// The "8217" weight-only POS protocol: every byte is a command and acts the
// moment it arrives; answers are STX ... CR. In echo mode every byte but F
// comes back as it was.
#include "sim/family_text.h"

namespace pondrix::sim {
// The dialects' helpers share names; each one's own namespace keeps them
// apart where files are compiled together.
namespace pos8217_dialect {
namespace {

using namespace family;

constexpr char kStx = '\x02';
constexpr char kCr = '\r';
constexpr std::string_view kCommands = "WHZTCEF";
constexpr std::size_t kWeightWidth = 6;  // "01.234", "0XXXXX" without decimals
// Status byte: bit 6 always set, bit 5 kept clear.
constexpr unsigned kStatusBase = 0x40;
constexpr unsigned kMotion = 0x01;
constexpr unsigned kOver = 0x02;
constexpr unsigned kUnderZero = 0x04;
constexpr unsigned kCentreOfZero = 0x10;

std::string statusAnswer(const Reading& reading) {
  unsigned status = kStatusBase;
  if (!reading.stable) status |= kMotion;
  if (reading.overRange) status |= kOver;
  if (negative(reading)) status |= kUnderZero;
  if (reading.atZero) status |= kCentreOfZero;
  return std::string{kStx, '?', static_cast<char>(status), kCr};
}

// Negative weights are never sent as numbers, nor moving ones.
std::string weightAnswer(const ScaleModel& model, bool highResolution) {
  const Shown now = shown(model, highResolution ? 1 : 0);
  const Reading& r = now.reading;
  if (!r.stable || negative(r) || r.overRange) return statusAnswer(r);
  const std::size_t width = kWeightWidth + (highResolution ? 1 : 0);
  return kStx + zeroFilled(now.value, now.decimals, width) + kCr;
}

class Pos8217Dialect : public Dialect {
 public:
  void receive(std::string_view bytes, ScaleModel& model, double, DialectOutput& out) override {
    for (const char byte : bytes) command(byte, model, out);
  }

  void tick(ScaleModel&, double, DialectOutput&) override {}
  bool ticking() const override { return false; }
  void newHost() override {}

 private:
  void command(char byte, ScaleModel& model, DialectOutput& out) {
    const std::string request(1, byte);
    if (echo_ && byte != 'F') {
      // The scale's manuals say only that it echoes; Z, T and C are taken to
      // act as well, so a probe that puts them in its echo text shows up.
      hear(out, request, "echo", true);
      actOn(byte, request, model, out);
      return reply(out, request, "echo");
    }
    const bool known = kCommands.find(byte) != std::string_view::npos;
    hear(out, request, known ? request : "unknown", known);
    switch (byte) {
      case 'W': return reply(out, weightAnswer(model, false), "weight");
      case 'H': return reply(out, weightAnswer(model, true), "weight");
      case 'E':
        echo_ = true;
        act(out, "echo-on", true, request);
        return reply(out, std::string{kStx, 'E', kCr}, "echo");
      case 'F':
        if (echo_) act(out, "echo-off", true, request);
        echo_ = false;
        return reply(out, std::string{kStx, 'F', kCr}, "echo");
      default: actOn(byte, request, model, out); return reply(out, statusAnswer(model.reading()), "status");
    }
  }

  static void actOn(char byte, const std::string& request, ScaleModel& model, DialectOutput& out) {
    switch (byte) {
      case 'Z': act(out, "zero", model.zero(), request); break;
      case 'T': act(out, "tare", model.tare(), request); break;
      case 'C': act(out, "clear-tare", model.clearTare(), request); break;
      default: break;
    }
  }

  bool echo_ = false;
};

}  // namespace
}  // namespace pos8217_dialect

std::unique_ptr<Dialect> make8217Dialect(const DialectConfig&) {
  return std::make_unique<pos8217_dialect::Pos8217Dialect>();
}

}  // namespace pondrix::sim
