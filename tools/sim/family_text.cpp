/*
 * Gives the dialects number and padding text, cuts their input into requests and collects their
 * results. hear, act and reply append to the DialectOutput in call order. They store copies of the
 * bytes, names and requests, but a reply's kind stays a view, so the text behind it must outlive
 * the output.
 */
#include "sim/family_text.h"

#include <cmath>

#include "protocol/number_text.h"

namespace pondrix::sim::family {

std::string padLeft(std::string_view text, std::size_t width, char fill) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), fill) + std::string(text);
}

std::string padRight(std::string_view text, std::size_t width, char fill) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), fill);
  return out;
}

std::string valueText(double value, int decimals) { return text::commandValueText(value, decimals); }

// -3.5 with one decimal and width 6 gives "0003.5". A text already wider than the field comes out
// whole, so the result can exceed width.
std::string zeroFilled(double value, int decimals, std::size_t width) {
  return padLeft(valueText(std::fabs(value), decimals), width, '0');
}

// extraDecimals goes into both the reading and the decimals, so the text shows the digits the
// reading was taken with.
Shown shown(const ScaleModel& model, int extraDecimals) {
  Shown out;
  out.reading = model.reading(extraDecimals);
  out.value = out.reading.net;
  out.decimals = model.config().decimals + extraDecimals;
  return out;
}

bool negative(const Reading& reading) { return reading.underRange || reading.net < 0 || reading.gross < 0; }

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  pending_.append(bytes.data(), bytes.size());
  std::vector<std::string> lines;
  for (std::size_t end = pending_.find(end_); end != std::string::npos; end = pending_.find(end_)) {
    lines.push_back(pending_.substr(0, end + end_.size()));
    pending_.erase(0, end + end_.size());
  }
  // Complete lines are already cut out, so only the unfinished rest counts: 64 bytes are kept, 65
  // are dropped whole.
  if (pending_.size() > kMaxRequest) pending_.clear();
  return lines;
}

void hear(DialectOutput& out, std::string_view bytes, std::string_view name, bool understood) {
  out.heard.push_back(Heard{std::string(bytes), std::string(name), understood});
}

void act(DialectOutput& out, std::string_view what, bool done, std::string_view request) {
  out.actions.push_back(Action{std::string(what), done, std::string(request)});
}

void reply(DialectOutput& out, std::string bytes, std::string_view kind) {
  out.replies.push_back(Reply{std::move(bytes), kind});
}

}  // namespace pondrix::sim::family
