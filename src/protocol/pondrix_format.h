// The compatibility format as a session reads it: CR LF lines of weights
// ("=+"), settings ("L") and identification ("C"), decoded by the rules the
// compatibility reader has always applied, and the commands of
// protocol/command_builder.h. Pure: no store, no log, no output, no pause.
#pragma once

#include <memory>
#include <string>

#include "protocol/scale_protocol.h"
#include "protocol/weight_fields.h"
#include "protocol/weight_line.h"

namespace pondrix {

// A tare field as the last line turned it into a value and a text: a
// scale's tare stands while the net moves, so it is parsed and formatted
// once, not per line.
struct TareMemo {
  std::string field;
  int decimals = -1;  // the net's, which the text is formatted to
  double value = 0.0;
  char text[sizeof(ReadingValues::tareText)] = {};
};

// The fields of a compatibility-format weight line as a session reports them;
// memo, when given, is asked and kept for the tare.
ReadingValues readingValuesOf(const Measurement& measurement, TareMemo* memo = nullptr);

class PondrixFormat final : public ScaleProtocol {
 public:
  FrameRule frameRule() const override { return FrameRule{}; }
  DecodedFrame decode(const unsigned char* frame, std::size_t count) override;
  CommandBytes command(ScaleCommand which, double value, const ReadingValues& now,
                       const SettingsRecord& settings) const override;
  std::string logLine() const override;

  // The weight fields as the lines so far left them.
  const Measurement& fields() const { return fields_; }
  // Whether the last frame was a weight line cut short (a NUL inside it):
  // no weight, yet it replaced the fields it had before the cut.
  bool cutShort() const { return logged_ == Logged::ParseError; }

 private:
  enum class Logged { Nothing, Weight, ParseError, Code };

  DecodedFrame weight(const unsigned char* line, std::size_t count);
  DecodedFrame identification(const unsigned char* line, std::size_t count);

  Measurement fields_;
  Measurement lastCut_;  // the last weight line's own fields, for the log
  // A scale repeats its line while the weight stands: the same bytes after
  // a whole line decode to the same values, so they are not cut, parsed
  // and formatted again. Any line that is not whole forgets it.
  unsigned char repeatedLine_[weight_line::kCount] = {};
  bool repeatable_ = false;
  ReadingValues repeatedValues_;
  TareMemo tare_;
  std::string code_;  // the last identification code: a short reply keeps it
  Logged logged_ = Logged::Nothing;
};

std::unique_ptr<ScaleProtocol> makePondrixFormat();

}  // namespace pondrix
