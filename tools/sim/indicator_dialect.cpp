// Continuous "ST,GS,+  4.876kg" indicators: a line at every line time,
// whatever the host sends, and no commands.
#include <cmath>

#include "sim/family_text.h"

namespace pondrix::sim {
// The dialects' helpers share names; each one's own namespace keeps them
// apart where files are compiled together.
namespace indicator_dialect {
namespace {

using namespace family;

constexpr std::size_t kValueWidth = 7;
// The overload line blanks the field one wider than the value field, as
// the published overload line has it ("OL,GS,+        kg").
constexpr std::size_t kBlankWidth = 8;

std::string indicatorLine(const ScaleModel& model) {
  const Shown now = shown(model);
  const Reading& r = now.reading;
  std::string out = r.overRange ? "OL," : r.underRange ? "UL," : r.stable ? "ST," : "US,";
  out += r.tareActive ? "NT," : "GS,";
  out += now.value < 0 ? '-' : '+';
  if (r.overRange) {
    out += std::string(kBlankWidth, ' ');
  } else {
    out += padLeft(valueText(std::fabs(now.value), now.decimals), kValueWidth);
  }
  out += model.config().unit;
  out += "\r\n";
  return out;
}

class IndicatorDialect : public Dialect {
 public:
  void receive(std::string_view bytes, ScaleModel&, double, DialectOutput& out) override {
    hear(out, bytes, "unknown", false);
  }
  void tick(ScaleModel& model, double, DialectOutput& out) override {
    reply(out, indicatorLine(model), "weight");
  }
  bool ticking() const override { return true; }
  void newHost() override {}
};

}  // namespace
}  // namespace indicator_dialect

std::unique_ptr<Dialect> makeIndicatorDialect(const DialectConfig&) {
  return std::make_unique<indicator_dialect::IndicatorDialect>();
}

}  // namespace pondrix::sim
