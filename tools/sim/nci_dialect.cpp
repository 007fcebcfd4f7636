// The NCI general serial protocol ("SCP-01"): a letter and CR, no leading
// LF; answers start with LF and end in CR ETX. A weight the scale cannot
// vouch for (moving, negative, out of range) comes as the status alone.
#include "sim/family_text.h"

namespace pondrix::sim {
// The dialects' helpers share names; each one's own namespace keeps them
// apart where files are compiled together.
namespace nci_dialect {
namespace {

using namespace family;

constexpr std::string_view kEnd = "\r\x03";
constexpr std::string_view kUnknown = "\n?\r\x03";
constexpr std::size_t kWeightWidth = 7;  // "0001.25"
// Status bytes carry bits 4 and 5; bit 6 of the second says a third follows.
constexpr unsigned kStatusBase = 0x30;
constexpr unsigned kMoreFollows = 0x40;
constexpr unsigned kMotion = 0x01;
constexpr unsigned kAtZero = 0x02;
constexpr unsigned kUnder = 0x01;
constexpr unsigned kOver = 0x02;
constexpr unsigned kNet = 0x04;

std::string statusBytes(const Reading& reading) {
  unsigned first = kStatusBase;
  if (!reading.stable) first |= kMotion;
  if (reading.atZero) first |= kAtZero;
  unsigned second = kStatusBase;
  if (reading.underRange || reading.gross < 0) second |= kUnder;
  if (reading.overRange) second |= kOver;
  std::string out{static_cast<char>(first), static_cast<char>(second)};
  if (reading.tareActive) {
    out.back() = static_cast<char>(second | kMoreFollows);
    out += static_cast<char>(kStatusBase | kNet);
  }
  return out;
}

std::string statusFrame(const Reading& reading) { return "\n" + statusBytes(reading) + std::string(kEnd); }

std::string weightAnswer(const ScaleModel& model) {
  const Shown now = shown(model);
  const Reading& r = now.reading;
  if (!r.stable || negative(r) || r.overRange) return statusFrame(r);
  return "\n" + zeroFilled(now.value, now.decimals, kWeightWidth) + model.config().unit + "\r\n" +
         statusBytes(r) + std::string(kEnd);
}

class NciDialect : public Dialect {
 public:
  void receive(std::string_view bytes, ScaleModel& model, double, DialectOutput& out) override {
    for (const char byte : bytes) {
      // An LF before a command is taken as nothing rather than as part of
      // it: the tolerant reading, and the one that lets another family's
      // "<LF>Z<CR>" act here, which is what safety checks must see.
      if (byte == '\n') continue;
      command_ += byte;
      if (byte == '\r') {
        request(command_, model, out);
        command_.clear();
      } else if (command_.size() > LineSplitter::kMaxRequest) {
        command_.clear();
      }
    }
  }

  void tick(ScaleModel&, double, DialectOutput&) override {}
  bool ticking() const override { return false; }
  void newHost() override { command_.clear(); }

 private:
  static void request(const std::string& bytes, ScaleModel& model, DialectOutput& out) {
    const std::string_view body = std::string_view(bytes).substr(0, bytes.size() - 1);
    if (body == "W") {
      reply(out, weightAnswer(model), "weight");
    } else if (body == "S") {
      reply(out, statusFrame(model.reading()), "status");
    } else if (body == "Z") {
      act(out, "zero", model.zero(), bytes);
      reply(out, statusFrame(model.reading()), "status");
    } else if (body == "T") {
      act(out, "tare", model.tare(), bytes);
      reply(out, statusFrame(model.reading()), "status");
    } else {
      hear(out, bytes, "unknown", false);
      reply(out, std::string(kUnknown), "error");
      return;
    }
    hear(out, bytes, body, true);
  }

  std::string command_;
};

}  // namespace
}  // namespace nci_dialect

std::unique_ptr<Dialect> makeNciDialect(const DialectConfig&) {
  return std::make_unique<nci_dialect::NciDialect>();
}

}  // namespace pondrix::sim
