#include "cli/wire/baud_search.h"

#include <algorithm>
#include <iterator>

#include "cli/open_failure.h"
#include "cli/port_holder.h"
#include "cli/wire/family_recogniser.h"
#include "cli/wire/probe_run.h"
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
// Past this many undecodable lines, none of them any family's frame, the
// setting is wrong: at the right one the second line already decodes.
// Bytes alone end nothing early: what a scale sent before the switch
// still arrives garbled at first.
constexpr int kLinesEnough = 3;
constexpr std::size_t kKeptText = 63;
constexpr std::chrono::milliseconds kShortestAnswer{150};
constexpr std::chrono::milliseconds kLongestAnswer{1000};

// The slowest common rate, probed before every other so that a scale set to
// it never reads faster bytes garbled.
constexpr int kSlowestProbe = 1200;

constexpr Framing k8N1{8, 'N', 1};
constexpr Framing k7E1{7, 'E', 1};
constexpr Framing k7O1{7, 'O', 1};

std::chrono::milliseconds listenAt(int baud, const SearchBounds& bounds) {
  const double wire = kLinesHeard * kLineBytes * kBitsPerByte / baud;
  return bounds.listen + std::chrono::milliseconds(static_cast<long long>(wire * 1000));
}

struct SettingResult {
  bool found = false;        // a weight line of the compatibility format
  bool identified = false;   // its identification reply
  bool formatHeard = false;  // any line of it
  std::uint64_t bytes = 0;
  int undecodable = 0;
  std::string lastUndecodable;
  std::optional<FamilyHeard> family;  // another family, settled
  std::optional<FamilyHeard> likely;

  void add(const SettingResult& more) {
    found = found || more.found;
    identified = identified || more.identified;
    formatHeard = formatHeard || more.formatHeard;
    bytes += more.bytes;
    undecodable += more.undecodable;
    if (!more.lastUndecodable.empty()) lastUndecodable = more.lastUndecodable;
    if (more.family) family = more.family;
    if (more.likely) likely = more.likely;
  }
};

// One chunk's lines as the compatibility format's decoder classed them;
// false once a weight line came.
bool classify(const WireChunk& chunk, SettingResult& result) {
  for (const WireLine& line : chunk.lines) {
    switch (line.kind) {
      case WireLineKind::Weight: result.found = result.formatHeard = true; return false;
      case WireLineKind::Identification: result.identified = result.formatHeard = true; break;
      case WireLineKind::Settings: result.formatHeard = true; break;
      case WireLineKind::Undecodable:
        ++result.undecodable;
        result.lastUndecodable = printableText(reinterpret_cast<const unsigned char*>(line.bytes.data()),
                                               line.bytes.size(), kKeptText);
        break;
      case WireLineKind::Overlong: break;
    }
  }
  return true;
}

SettingResult listenOnce(WireListener& wire, FamilyRecogniser& families, std::chrono::milliseconds limit) {
  SettingResult result;
  wire.listen(limit, [&](const WireChunk& chunk) {
    result.bytes += chunk.bytes.size();
    families.push(chunk.bytes);
    if (!classify(chunk, result) || families.settled()) return false;
    return result.undecodable < kLinesEnough || families.anyFrame();
  });
  result.family = families.settled();
  result.likely = families.likeliest();
  return result;
}

// The compatibility format's identification request holds bytes that act
// on other families: it goes only to a line where that format was heard.
void askIdentification(WireListener& wire, std::chrono::milliseconds limit) {
  drainInput(wire, limit);
  if (!wire.send(command::kIdentify)) return;
  wire.listen(limit, [&](const WireChunk& chunk) {
    return std::none_of(chunk.lines.begin(), chunk.lines.end(),
                        [](const WireLine& line) { return line.kind == WireLineKind::Identification; });
  });
}

void foundFamily(PortFinding& finding, const LineSetting& at, const FamilyHeard& heard) {
  finding.outcome = SearchOutcome::Found;
  finding.baud = at.baud;
  finding.family = std::string(heard.facts->name);
  finding.familyTitle = std::string(heard.facts->title);
  finding.reading = heard.sample;
  finding.identification = heard.identification;
  finding.framing = framingName(at.framing);
  if (heard.sevenBitParity != 0) {
    finding.heardAt = finding.framing;
    finding.framing = framingName(heard.sevenBitParity == 'E' ? k7E1 : k7O1);
  }
}

void nameFormat(PortFinding& finding) {
  finding.family = kPondrixFamily;
  const ProtocolFacts* facts = protocolNamed(kPondrixFamily);
  if (facts) finding.familyTitle = std::string(facts->title);
}

void foundFormat(PortFinding& finding, const LineSetting& at, const WireListener& wire) {
  finding.outcome = SearchOutcome::Found;
  finding.baud = at.baud;
  finding.framing = framingName(at.framing);
  nameFormat(finding);
  finding.sample = wire.lastWeight();
  finding.identification = wire.identification();
}

// A family that decoded only with the parity bit dropped: the port is set
// as the scale is, and heard again, where the port can be set.
std::optional<FamilyHeard> atItsOwnFraming(WireListener& wire, const LineSetting& own,
                                           const SearchBounds& bounds, const SearchRequest& request) {
  WireOpenError why;
  if (!wire.setLine(own.baud, own.framing, why)) return std::nullopt;
  FamilyRecogniser families(request.families);
  const SettingResult again = listenOnce(wire, families, listenAt(own.baud, bounds));
  if (!again.family || again.family->sevenBitParity != 0) return std::nullopt;
  return again.family;
}

void noteTried(PortFinding& finding, int baud) {
  if (finding.converter) return;
  if (std::find(finding.triedBauds.begin(), finding.triedBauds.end(), baud) == finding.triedBauds.end())
    finding.triedBauds.push_back(baud);
}

struct SearchState {
  PortFinding& finding;
  WireListener& wire;
  const SearchBounds& bounds;
  const SearchRequest& request;
};

// What listening at one setting settled; false to go on to the next.
bool settleAt(SearchState& state, const LineSetting& at, const SettingResult& result) {
  PortFinding& finding = state.finding;
  const std::chrono::milliseconds answer = state.bounds.answer();
  if (result.found) {
    if (state.request.identify) askIdentification(state.wire, answer);
    foundFormat(finding, at, state.wire);
    return true;
  }
  if (result.family) {
    const FamilyHeard& heard = *result.family;
    if (heard.sevenBitParity != 0 && !finding.converter) {
      const LineSetting own{at.baud, heard.sevenBitParity == 'E' ? k7E1 : k7O1};
      const std::optional<FamilyHeard> confirmed =
          atItsOwnFraming(state.wire, own, state.bounds, state.request);
      if (confirmed) {
        foundFamily(finding, own, *confirmed);
        return true;
      }
    }
    foundFamily(finding, at, heard);
    return true;
  }
  if (result.formatHeard) {
    if (state.request.identify && !result.identified) askIdentification(state.wire, answer);
    if (!state.wire.identification().empty()) {
      finding.baud = at.baud;
      finding.framing = framingName(at.framing);
      nameFormat(finding);
      finding.identification = state.wire.identification();
      finding.outcome = result.undecodable > 0 ? SearchOutcome::Undecodable : SearchOutcome::AnswersOnly;
      finding.lastUndecodable = result.lastUndecodable;
      return true;
    }
  }
  return false;
}

// A scale reads bytes sent slower than its own rate, at a whole multiple of
// it, as runs of equal bits (0x00, 0x06, 0x18, 0x78, ...), none a byte that
// acts; bytes sent faster reach it as any byte at all. So the probes go
// from the slowest setting up, and a scale meets its own rate before any
// faster one.
std::vector<LineSetting> probeOrder(const std::vector<LineSetting>& settings) {
  std::vector<LineSetting> probed;
  std::copy_if(settings.begin(), settings.end(), std::back_inserter(probed),
               [](const LineSetting& at) { return at.probe; });
  std::stable_sort(probed.begin(), probed.end(),
                   [](const LineSetting& a, const LineSetting& b) { return a.baud < b.baud; });
  return probed;
}

bool probeAll(SearchState& state, const WireStop& stop, const std::vector<LineSetting>& settings) {
  PortFinding& finding = state.finding;
  const std::vector<LineSetting> order = probeOrder(settings);
  const std::size_t count = finding.converter ? std::min<std::size_t>(order.size(), 1) : order.size();
  for (std::size_t i = 0; i < count && !stop.raised(); ++i) {
    const LineSetting& at = order[i];
    WireOpenError why;
    if (!finding.converter && !state.wire.setLine(at.baud, at.framing, why)) continue;
    noteTried(finding, at.baud);
    const std::optional<FamilyHeard> heard =
        probeFamilies(state.wire, state.request.families, state.bounds.answer());
    if (!heard) continue;
    foundFamily(finding, at, *heard);
    finding.probed = true;
    return true;
  }
  return false;
}

// The best guess when no setting settled: lines that do not decode at
// some setting, else bytes without lines.
void conclude(PortFinding& finding, const std::vector<std::pair<LineSetting, SettingResult>>& heard) {
  const auto most = std::max_element(heard.begin(), heard.end(), [](const auto& a, const auto& b) {
    return a.second.undecodable < b.second.undecodable;
  });
  if (most != heard.end() && most->second.undecodable >= 2) {
    finding.outcome = SearchOutcome::Undecodable;
    finding.baud = most->first.baud;
    finding.framing = framingName(most->first.framing);
    finding.lastUndecodable = most->second.lastUndecodable;
    if (most->second.likely) finding.likelyFamily = std::string(most->second.likely->facts->name);
    return;
  }
  const bool anyBytes =
      std::any_of(heard.begin(), heard.end(), [](const auto& at) { return at.second.bytes > 0; });
  finding.outcome = anyBytes ? SearchOutcome::NoLine : SearchOutcome::Silent;
}

// A stop ends the search between reads; what was heard so far is no finding.
void search(SearchState& state, const WireStop& stop, const std::vector<LineSetting>& settings) {
  PortFinding& finding = state.finding;
  std::vector<std::pair<LineSetting, SettingResult>> heard;
  // Another setting asked of a converter changes nothing on its serial side.
  const std::size_t count = finding.converter ? 1 : settings.size();
  for (std::size_t i = 0; i < count && !stop.raised(); ++i) {
    const LineSetting& at = settings[i];
    WireOpenError why;
    if (i > 0 && !state.wire.setLine(at.baud, at.framing, why)) continue;  // one this device refuses
    noteTried(finding, at.baud);
    FamilyRecogniser families(state.request.families);
    const std::chrono::milliseconds window = listenAt(at.baud, state.bounds);
    SettingResult result = listenOnce(state.wire, families, window);
    const bool quiet = result.bytes == 0 && !result.family;
    if (i == 0 && quiet && !stop.raised()) {
      const auto rest = std::max(std::chrono::milliseconds(0), state.bounds.silence - window);
      result.add(listenOnce(state.wire, families, rest));
      if (result.bytes == 0) break;  // silent at every setting: a request-response scale, or no scale
    }
    if (stop.raised()) break;
    if (settleAt(state, at, result)) return;
    heard.emplace_back(at, result);
  }
  // Listened everywhere first: only then is anything written.
  if (state.request.identify && !stop.raised() && probeAll(state, stop, settings)) return;
  finding.interrupted = stop.raised();
  conclude(finding, heard);
}

void openFailed(PortFinding& finding, int baud, const WireOpenError& why) {
  finding.outcome = why.error == PONDRIX_ERR_BUSY ? SearchOutcome::Busy : SearchOutcome::OpenFailed;
  if (finding.outcome == SearchOutcome::Busy)
    finding.holder = why.user ? why.user : portHolder(finding.device);
  finding.openFailure = wireOpenFailure(finding.device, finding.device, baud, why);
}

void addSetting(std::vector<LineSetting>& settings, const LineSetting& setting) {
  const bool known = std::any_of(settings.begin(), settings.end(), [&](const LineSetting& s) {
    return s.baud == setting.baud && s.framing == setting.framing;
  });
  if (!known) settings.push_back(setting);
}

}  // namespace

std::chrono::milliseconds SearchBounds::answer() const {
  return std::clamp(listen / 3, kShortestAnswer, kLongestAnswer);
}

std::vector<LineSetting> lineSettings(const std::vector<int>& bauds, const std::vector<Framing>& framings) {
  std::vector<LineSetting> settings;
  if (bauds.empty() && framings.empty()) {
    for (const LineSetting& s : {LineSetting{9600, k8N1}, LineSetting{9600, k7E1}, LineSetting{4800, k7E1},
                                 LineSetting{2400, k7E1}, LineSetting{2400, k7O1}, LineSetting{19200, k8N1}})
      addSetting(settings, s);
    // Probed too, first of all: see probeOrder.
    for (const int baud : kCommonBauds) addSetting(settings, LineSetting{baud, k8N1, baud == kSlowestProbe});
    return settings;
  }
  const std::vector<int>& rates = bauds.empty() ? kCommonBauds : bauds;
  const std::vector<Framing> each = framings.empty() ? std::vector<Framing>{k8N1, k7E1, k7O1} : framings;
  for (const int baud : rates) {
    for (const Framing& framing : each) addSetting(settings, LineSetting{baud, framing});
  }
  return settings;
}

PortFinding searchLine(const std::string& device, const std::vector<LineSetting>& settings,
                       const SearchBounds& bounds, const SearchRequest& request, WireStop& stop) {
  const Clock::time_point start = Clock::now();
  PortFinding finding;
  finding.device = device;
  finding.converter = isNetworkDevice(device);
  finding.identify = request.identify;
  WireOpenError why;
  const std::unique_ptr<WireListener> wire =
      WireListener::open(device, settings.front().baud, request.open, stop, why);
  // A line that would not open, or not take the first setting, fails alike.
  const bool ready = wire && (settings.front().framing == k8N1 ||
                              wire->setLine(settings.front().baud, settings.front().framing, why));
  if (ready) {
    SearchState state{finding, *wire, bounds, request};
    search(state, stop, settings);
  } else if (!wire && stop.raised()) {
    finding.interrupted = true;
  } else {
    openFailed(finding, settings.front().baud, why);
  }
  finding.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return finding;
}

}  // namespace pondrix::cli
