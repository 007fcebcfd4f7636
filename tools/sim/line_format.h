#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sim/scale_model.h"
#include "sim/wire_format.h"

namespace pondrix::sim {

// The texts of one weight line, each exactly its field's width.
struct WeightFields {
  std::string tare;
  std::string net;
  std::string unit;
  std::string status;
};

// value right-aligned in width with decimals; a value too wide for the field
// shows the widest one that fits, with its sign.
std::string fieldText(double value, int decimals, std::size_t width);
std::string statusText(const Reading& reading);
WeightFields weightFields(const Reading& reading, const ScaleConfig& config);

// Lines as sent, CR LF included.
std::string weightLine(const WeightFields& fields);
// Fields shorter than their slot are right-aligned; longer ones are cut.
std::string settingsLine(const SettingsFields& fields);
// code: 7 characters.
std::string identificationLine(std::string_view code);
// The same reading in another scale family's continuous output
// ("ST,NT,+0001.25kg" CR LF), which a host of this protocol cannot decode:
// what a scale set to the wrong output format sends.
std::string otherFormatLine(const Reading& reading, const ScaleConfig& config);

}  // namespace pondrix::sim
