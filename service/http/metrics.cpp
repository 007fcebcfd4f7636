/*
 * Turns the hub's scale counters, each source's line statistics and reading age, and the server's
 * own counters into one Prometheus text. metricsText first collects the counters of the scales the
 * hub knows, then writes one family after another, walking that same list for the per-scale ones.
 * The sources are asked again along the way, so a scale that has gone by then loses its line
 * statistics and shows an age of -1.
 */
#include "service/http/metrics.h"

#include <sstream>

#include "service/scales/fault_log.h"

namespace pondrix::serve {
namespace {

// Each scale gets one line per entry. A state missing here would show as 0 on every line for a
// scale that is in it.
constexpr ScaleState kStates[] = {ScaleState::Connecting, ScaleState::Live, ScaleState::Stale,
                                  ScaleState::Disconnected, ScaleState::Closed};

// The format wants a family's samples together under its HELP and TYPE lines, which is why
// metricsText loops over the scales once per family instead of writing everything for one scale at
// a time.
void family(std::ostringstream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

using ScaleList = std::vector<std::pair<std::string, ScaleCounters>>;

// The list does not own its pairs; they live until the end of the call that wrote the braces, so
// it must not be stored. Count cannot be deduced from nested braces, so callers name it.
template <typename Count>
using Kinds = std::initializer_list<std::pair<const char*, Count>>;

// One family's lines for one scale, a line per kind; negative counts are
// ones the system does not keep, left out rather than shown as 0.
template <typename Count>
void kindLines(std::ostringstream& out, const char* family, const std::string& scale, Kinds<Count> kinds) {
  for (const auto& [kind, count] : kinds) {
    // With an unsigned Count the test holds for every value, so a line kind seen 0 times is still
    // written; only the signed UART counts can drop out.
    if (count >= 0) out << family << "{scale=\"" << scale << "\",kind=\"" << kind << "\"} " << count << '\n';
  }
}

// What each line carried, so a wrong baud rate or output format shows on a
// dashboard as bytes without weight lines.
void lineFamilies(std::ostringstream& out, const ScaleHub& hub, const ScaleList& scales) {
  // Taken once per source, so the three families below report the same statistics for a scale.
  std::vector<std::pair<std::string, pondrix_line_statistics>> lines;
  for (const auto& entry : scales) {
    if (ScaleSource* source = hub.find(entry.first))
      lines.emplace_back(entry.first, source->lineStatistics());
  }
  family(out, "pondrix_line_bytes_total", "counter", "Bytes received from the scale.");
  for (const auto& [name, seen] : lines)
    out << "pondrix_line_bytes_total{scale=\"" << name << "\"} " << seen.bytes << '\n';
  family(out, "pondrix_lines_total", "counter",
         "Lines received, by kind: weight, settings, identification, undecodable, overlong (dropped).");
  for (const auto& [name, seen] : lines) {
    kindLines<std::uint64_t>(out, "pondrix_lines_total", name,
                             {{"weight", seen.weight_lines},
                              {"settings", seen.settings_lines},
                              {"identification", seen.identification_lines},
                              {"undecodable", seen.undecodable_lines},
                              {"overlong", seen.overlong_lines}});
  }
  family(out, "pondrix_uart_errors_total", "counter",
         "The serial port's own error counts since it opened, where the system keeps them.");
  // Signed, unlike the line counts, because a negative value marks a count that is not kept: frame
  // at -1 gives no line, frame at 0 gives one ending in 0.
  for (const auto& [name, seen] : lines) {
    kindLines<std::int64_t>(out, "pondrix_uart_errors_total", name,
                            {{"frame", seen.frame_errors},
                             {"overrun", seen.overrun_errors},
                             {"parity", seen.parity_errors},
                             {"break", seen.breaks}});
  }
}

}  // namespace

// Scale names are letters, digits, '-' and '_', so they need no escaping
// in a label value.
std::string metricsText(const ScaleHub& hub, const ServerCounters& server) {
  std::ostringstream out;
  ScaleList scales;
  for (const std::string& name : hub.names()) {
    // A name whose counters are no longer there is skipped here, and so is missing from every
    // per-scale family.
    if (std::optional<ScaleCounters> counters = hub.counters(name)) scales.emplace_back(name, *counters);
  }
  family(out, "pondrix_lines_decoded_total", "counter", "Weight lines decoded since the scale was opened.");
  for (const auto& [name, counters] : scales) {
    out << "pondrix_lines_decoded_total{scale=\"" << name << "\"} " << counters.linesDecoded << '\n';
  }
  family(out, "pondrix_reconnects_total", "counter", "Times the scale came back after being disconnected.");
  for (const auto& [name, counters] : scales) {
    out << "pondrix_reconnects_total{scale=\"" << name << "\"} " << counters.reconnects << '\n';
  }
  family(out, "pondrix_scale_state", "gauge", "1 for the state the scale is in, 0 for the others.");
  for (const auto& [name, counters] : scales) {
    // All five lines are written each time: a Live scale has 1 on its Live line and 0 on the other
    // four, so a state that was left drops to 0 instead of keeping its last value.
    for (ScaleState state : kStates) {
      out << "pondrix_scale_state{scale=\"" << name << "\",state=\"" << stateName(state) << "\"} "
          << (counters.state == state ? 1 : 0) << '\n';
    }
  }
  family(out, "pondrix_reading_age_seconds", "gauge",
         "Time since the last weight line; -1 before the first.");
  for (const auto& [name, counters] : scales) {
    ScaleSource* source = hub.find(name);
    const std::int64_t age = source ? source->read().ageMs : -1;
    // A negative age is written as -1 and not divided, which would give -0.001; 2500 ms becomes
    // 2.5.
    out << "pondrix_reading_age_seconds{scale=\"" << name << "\"} "
        << (age < 0 ? -1.0 : static_cast<double>(age) / 1000.0) << '\n';
  }
  lineFamilies(out, hub, scales);
  family(out, "pondrix_stream_clients", "gauge", "Event stream clients connected.");
  for (const auto& [name, counters] : scales) {
    // A scale without an entry has no stream clients and still gets its line, with 0.
    const auto found = server.streams.find(name);
    out << "pondrix_stream_clients{scale=\"" << name << "\"} "
        << (found == server.streams.end() ? 0 : found->second) << '\n';
  }
  family(out, "pondrix_all_scales_stream_clients", "gauge",
         "Clients of /v1/events, the stream of every scale.");
  const auto all = server.streams.find("");
  out << "pondrix_all_scales_stream_clients " << (all == server.streams.end() ? 0 : all->second) << '\n';
  // Comes from the fault log and not from ServerCounters.
  family(out, "pondrix_internal_errors_total", "counter", "Faults caught and logged at a thread's boundary.");
  out << "pondrix_internal_errors_total " << faultCount() << '\n';
  family(out, "pondrix_http_connections", "gauge", "HTTP connections open.");
  out << "pondrix_http_connections " << server.connections << '\n';
  // Counted by the hold gate, while pondrix_stream_clients comes from the stream registry, so the
  // two may differ for a moment.
  family(out, "pondrix_http_held", "gauge", "Connections held by an event stream or a wait, by kind.");
  out << "pondrix_http_held{kind=\"stream\"} " << server.heldStreams << '\n';
  out << "pondrix_http_held{kind=\"wait\"} " << server.heldWaits << '\n';
  family(out, "pondrix_http_requests_total", "counter", "HTTP requests read.");
  out << "pondrix_http_requests_total " << server.requests << '\n';
  family(out, "pondrix_http_refused_total", "counter", "Requests refused by the access rules or the limits.");
  out << "pondrix_http_refused_total " << server.refused << '\n';
  return out.str();
}

}  // namespace pondrix::serve
