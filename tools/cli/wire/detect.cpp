/*
 * Searches the named devices, or else the listed serial ports, for a scale and reports what each
 * one showed. Every device gets its own asynchronous search, and all of them share the settings,
 * bounds, request and stop that searchAll owns. The findings come back in device order and are
 * printed only after the last search has ended. An interrupted search decides the exit code first,
 * then whether any scale was found.
 */
#include "cli/wire/detect.h"

#include <algorithm>
#include <cstdio>
#include <future>

#include "cli/interrupt_relay.h"
#include "cli/open_failure.h"
#include "cli/ports.h"
#include "cli/user_error.h"
#include "cli/wire/baud_search.h"
#include "cli/wire/detect_report.h"
#include "protocol/scale_protocol.h"

namespace pondrix::cli {
namespace {

std::vector<std::string> devicesToSearch(const DetectOptions& options) {
  if (!options.devices.empty()) return options.devices;
  std::vector<std::string> devices;
  for (const PortEntry& port : listPorts()) devices.push_back(port.name);
  return devices;
}

// The compatibility format is the listener's own decoder; the others are
// recognised by theirs.
std::vector<const ProtocolFacts*> otherFamilies() {
  std::vector<const ProtocolFacts*> families;
  for (const ProtocolFacts& facts : knownProtocols()) {
    if (facts.name != kPondrixFamily) families.push_back(&facts);
  }
  return families;
}

// Each port on a thread of its own: the search is mostly waiting, and the
// ports' waits overlap. Ctrl-C ends them all through the one stop.
std::vector<PortFinding> searchAll(const std::vector<std::string>& devices, const DetectOptions& options) {
  WireStop stop;
  const InterruptRelay relay(stop);
  SearchRequest request;
  request.identify = options.identify;
  request.open.evenIfBusy = options.evenIfBusy;
  request.families = otherFamilies();
  SearchBounds bounds;
  bounds.listen = options.listen;
  const std::vector<LineSetting> settings = lineSettings(options.bauds, options.framings);
  // Declared after the stop, settings, bounds and request that the searches use by reference. If
  // something throws here, the futures are destroyed first, and each waits for its thread, so no
  // search outlives what it refers to.
  std::vector<std::future<PortFinding>> searches;
  searches.reserve(devices.size());
  for (const std::string& device : devices) {
    // Without launch::async a search could be deferred until get() and the ports would run one
    // after another. The device name is captured by copy.
    searches.push_back(std::async(std::launch::async, [&settings, &bounds, &request, &stop, device] {
      return searchLine(device, settings, bounds, request, stop);
    }));
  }
  std::vector<PortFinding> findings;
  findings.reserve(searches.size());
  // Waits in device order, so the whole takes about as long as the slowest port; an exception from
  // a search is rethrown here.
  for (std::future<PortFinding>& search : searches) findings.push_back(search.get());
  return findings;
}

// A converter sets its line's rate itself: only serial ports are tried at each.
void sayListening(const std::vector<std::string>& devices, const DetectOptions& options) {
  // A single serial port among converters is enough for the port wording below.
  const bool converters = std::all_of(devices.begin(), devices.end(), isNetworkDevice);
  const char* sending = options.identify ? ", then probing with read-only requests" : ", sending nothing";
  if (converters) {
    std::fprintf(stderr, "Listening to %zu converter%s at the rate each sets%s.\n", devices.size(),
                 devices.size() == 1 ? "" : "s", sending);
  } else {
    // "Up to", because a port's search ends early on a find or on silence. With no rates or
    // framings given there are 12 settings; one rate alone gives 3, one for each default framing.
    std::fprintf(stderr, "Listening on %zu port%s at up to %zu line settings%s%s.\n", devices.size(),
                 devices.size() == 1 ? "" : "s", lineSettings(options.bauds, options.framings).size(),
                 sending, options.identify ? " at each" : "");
  }
  std::fflush(stderr);
}

// The ports searched to the end are reported; an interrupted one has no finding.
[[noreturn]] void interruptedSearch(bool json, bool anyReported) {
  if (json) throw UserError("Interrupted before every port was searched to the end.", kExitInterrupted);
  throw UserError(anyReported ? "Interrupted; the lines above are the ports searched to the end."
                              : "Interrupted before any port was searched to the end.",
                  kExitInterrupted);
}

}  // namespace

int runDetect(const Invocation& invocation) {
  const DetectOptions& options = invocation.detect;
  const std::vector<std::string> devices = devicesToSearch(options);
  if (devices.empty()) {
    throw UserError(
        "No serial ports found; plug in the adapter, or name the device: pondrix detect /dev/ttyUSB0.");
  }
  if (!options.json) sayListening(devices, options);
  const std::vector<PortFinding> findings = searchAll(devices, options);
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  bool found = false;
  std::size_t reported = 0;
  for (const PortFinding& finding : findings) {
    // Skipped without being counted, which is how the check after the loop notices an
    // interruption.
    if (finding.interrupted) continue;
    ++reported;
    found = found || finding.outcome == SearchOutcome::Found;
    if (options.json) {
      all.push_back(findingJson(finding));
    } else {
      std::printf("%s\n", findingLine(finding).c_str());
    }
  }
  // One array for all ports, printed even when it is empty, so the output stays valid JSON after
  // an interruption.
  if (options.json) std::printf("%s\n", all.dump(2).c_str());
  std::fflush(stdout);
  // Tested before found: with three ports and one interrupted, 2 < 3 ends in kExitInterrupted even
  // if another port found a scale.
  if (reported < findings.size()) interruptedSearch(options.json, reported > 0);
  if (!found) {
    // One port with a scale is enough for 0; otherwise UserError's default code, kExitFailure,
    // applies.
    throw UserError(options.json ? "No scale found."
                                 : "No scale found; the lines above say what each port showed.");
  }
  return 0;
}

}  // namespace pondrix::cli
