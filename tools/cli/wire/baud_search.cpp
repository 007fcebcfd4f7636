#include "cli/wire/baud_search.h"

#include <algorithm>

#include "cli/open_failure.h"
#include "cli/port_holder.h"
#include "cli/wire/wire_open.h"
#include "pondrix_session.h"
#include "protocol/command_builder.h"
#include "session/line_statistics.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLineBytes = 31;  // a weight line as sent, CR LF included
constexpr int kLinesHeard = 4;
constexpr double kBitsPerByte = 10.0;
// Past this many undecodable lines the rate (or the format) is wrong: at
// the right one the second line already decodes. Bytes alone end nothing
// early: what a scale sent before the switch still arrives garbled at first.
constexpr int kLinesEnough = 3;
constexpr std::size_t kKeptText = 63;

std::chrono::milliseconds listenAt(int baud, const SearchBounds& bounds) {
  const double wire = kLinesHeard * kLineBytes * kBitsPerByte / baud;
  return bounds.perRate + std::chrono::milliseconds(static_cast<long long>(wire * 1000));
}

struct RateResult {
  bool found = false;
  bool identified = false;  // the identification reply came: the rate is right
  std::uint64_t bytes = 0;
  int undecodable = 0;
  std::string lastUndecodable;
};

RateResult listenOnce(WireListener& wire, std::chrono::milliseconds limit, bool identify) {
  RateResult result;
  wire.listen(limit, [&](const WireChunk& chunk) {
    result.bytes += chunk.bytes.size();
    for (const WireLine& line : chunk.lines) {
      if (line.kind == WireLineKind::Weight) {
        result.found = true;
        return false;
      }
      if (line.kind == WireLineKind::Identification) result.identified = true;
      if (line.kind == WireLineKind::Undecodable) {
        ++result.undecodable;
        result.lastUndecodable = printableText(reinterpret_cast<const unsigned char*>(line.bytes.data()),
                                               line.bytes.size(), kKeptText);
      }
    }
    // Asked, the reply may come after the lines that do not decode: it
    // tells a wrong format at the right rate from a wrong rate.
    return result.undecodable < kLinesEnough || (identify && !result.identified);
  });
  return result;
}

// The identification reply came at this rate but no weight line: the rate
// is right, and the lines (if any) are another format.
void answeredOnly(PortFinding& finding, int baud, const RateResult& result, const WireListener& wire) {
  finding.baud = baud;
  finding.identification = wire.identification();
  finding.outcome = result.undecodable > 0 ? SearchOutcome::Undecodable : SearchOutcome::AnswersOnly;
  finding.lastUndecodable = result.lastUndecodable;
}

// The best guess when no rate gave a weight line: lines that do not decode
// at some rate, else bytes without lines.
void conclude(PortFinding& finding, const std::vector<std::pair<int, RateResult>>& heard) {
  const auto most = std::max_element(heard.begin(), heard.end(), [](const auto& a, const auto& b) {
    return a.second.undecodable < b.second.undecodable;
  });
  if (most != heard.end() && most->second.undecodable >= 2) {
    finding.outcome = SearchOutcome::Undecodable;
    finding.baud = most->first;
    finding.lastUndecodable = most->second.lastUndecodable;
    return;
  }
  const bool anyBytes =
      std::any_of(heard.begin(), heard.end(), [](const auto& rate) { return rate.second.bytes > 0; });
  finding.outcome = anyBytes ? SearchOutcome::NoLine : SearchOutcome::Silent;
}

// A stop ends the search between reads; what was heard so far is no finding.
void search(WireListener& wire, const WireStop& stop, PortFinding& finding, const std::vector<int>& bauds,
            const SearchBounds& bounds, bool identify) {
  std::vector<std::pair<int, RateResult>> heard;
  // Another rate asked of a converter changes nothing on its serial side.
  const std::size_t rates = finding.converter ? 1 : bauds.size();
  for (std::size_t i = 0; i < rates && !stop.raised(); ++i) {
    WireOpenError why;
    if (i > 0 && !wire.setBaud(bauds[i], why)) continue;  // a rate this device refuses
    if (!finding.converter) finding.triedBauds.push_back(bauds[i]);
    if (identify) wire.send(command::kIdentify);
    RateResult result = listenOnce(wire, listenAt(bauds[i], bounds), identify);
    if (i == 0 && result.bytes == 0 && !identify && !stop.raised()) {
      const auto rest = std::max(std::chrono::milliseconds(0), bounds.silence - listenAt(bauds[i], bounds));
      const RateResult longer = listenOnce(wire, rest, identify);
      result.bytes += longer.bytes;
      result.found = longer.found;
      if (!result.found && result.bytes == 0) break;
    }
    if (result.found) {
      finding.outcome = SearchOutcome::Found;
      finding.baud = bauds[i];
      finding.sample = wire.lastWeight();
      finding.identification = wire.identification();
      return;
    }
    if (result.identified) {
      answeredOnly(finding, bauds[i], result, wire);
      return;
    }
    heard.emplace_back(bauds[i], result);
  }
  finding.interrupted = stop.raised();
  conclude(finding, heard);
}

void openFailed(PortFinding& finding, int baud, const WireOpenError& why) {
  finding.outcome = why.error == PONDRIX_ERR_BUSY ? SearchOutcome::Busy : SearchOutcome::OpenFailed;
  if (finding.outcome == SearchOutcome::Busy)
    finding.holder = why.user ? why.user : portHolder(finding.device);
  finding.openFailure = wireOpenFailure(finding.device, finding.device, baud, why);
}

}  // namespace

PortFinding searchBaud(const std::string& device, const std::vector<int>& bauds, const SearchBounds& bounds,
                       const SearchRequest& request, WireStop& stop) {
  const Clock::time_point start = Clock::now();
  PortFinding finding;
  finding.device = device;
  finding.converter = isNetworkDevice(device);
  WireOpenError why;
  const std::unique_ptr<WireListener> wire =
      WireListener::open(device, bauds.front(), request.open, stop, why);
  if (wire) {
    search(*wire, stop, finding, bauds, bounds, request.identify);
  } else if (stop.raised()) {
    finding.interrupted = true;
  } else {
    openFailed(finding, bauds.front(), why);
  }
  finding.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return finding;
}

}  // namespace pondrix::cli
