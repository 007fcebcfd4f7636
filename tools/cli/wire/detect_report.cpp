/*
 * Turns one PortFinding into a line of text or a JSON object, without state or I/O. findingLine
 * switches on the outcome and joins fragments from the helpers; the optional ones bring their own
 * leading punctuation and are empty when there is nothing to say. findingJson writes the facts as
 * keys, leaves out those that do not apply, and stores findingLine's text as the message, so both
 * forms agree.
 */
#include "cli/wire/detect_report.h"

#include <cstdio>

#include "protocol/weight_line.h"

namespace pondrix::cli {
namespace {

// Strips spaces only, not tabs or line ends; absent, empty and all-space text give "". In "
// 12.50 " the first non-space is at 3 and the last at 7, so 7 - 3 + 1 = 5 characters are kept.
std::string trimmed(const std::optional<std::string>& text) {
  if (!text) return "";
  const std::size_t first = text->find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text->substr(first, text->find_last_not_of(' ') - first + 1);
}

bool stable(const Measurement& sample) {
  // The size is checked before the index, so a status too short to hold the flag counts, like an
  // absent one, as not stable.
  return sample.status && sample.status->size() > weight_line::kStateFlag &&
         (*sample.status)[weight_line::kStateFlag] == 'S';
}

std::string took(const PortFinding& finding) {
  char text[32];
  std::snprintf(text, sizeof text, " (%.2f s)", finding.seconds);
  return text;
}

std::string bauds(const std::vector<int>& tried) {
  std::string text;
  // The separator goes in once text holds something: 9600 and 4800 give "9600, 4800", and a single
  // rate stands alone.
  for (const int baud : tried) text += (text.empty() ? "" : ", ") + std::to_string(baud);
  return text;
}

// Where the line was heard: at a rate, or behind a converter that sets it.
std::string rateText(const PortFinding& finding) {
  if (finding.converter) return "behind the converter (which sets the baud rate)";
  return "at " + std::to_string(finding.baud) + " baud, " + finding.framing;
}

std::string silentText(const PortFinding& finding) {
  // With the read-only requests already unanswered, advising --identify would be no help, so only
  // the other branch does.
  if (finding.identify) {
    return "nothing arrived, and no read-only request was answered" + took(finding) +
           "; check the cable (a crossed one carries nothing) and that the scale is on.";
  }
  return "nothing arrived" + took(finding) +
         "; check the cable (a crossed one carries nothing) and that the scale is on, or probe a scale that "
         "answers only when asked (SMA, NCI, 8217, MT-SICS) with read-only requests: pondrix detect "
         "--identify " +
         finding.device + ".";
}

// text must not be null, since a std::string is built from it. The explicit optional selects the
// overload above; passing text on as it is would call this one again.
std::string trimmed(const char* text) { return trimmed(std::optional<std::string>(text)); }

// What the scale weighed, in the compatibility format or another family's.
std::string readingText(const PortFinding& finding) {
  // An empty family is treated as the compatibility format, whose values are in sample; another
  // family's are in reading. addFound tests the same condition, so change both together.
  if (finding.family == kPondrixFamily || finding.family.empty()) {
    return ", reading " + trimmed(finding.sample.net) + " " + trimmed(finding.sample.unit) +
           (stable(finding.sample) ? ", stable" : ", in motion");
  }
  // A family can be recognised from replies that carry no weight, so a missing or blank net text
  // adds nothing.
  if (!finding.reading || trimmed(finding.reading->netText).empty()) return "";
  return ", reading " + trimmed(finding.reading->netText) + " " + trimmed(finding.reading->unit) +
         (finding.reading->stableFlag ? ", stable" : ", in motion");
}

std::string familyText(const PortFinding& finding) {
  if (finding.family.empty()) return "";
  std::string text = ", protocol " + finding.family;
  if (!finding.familyTitle.empty()) text += " (" + finding.familyTitle + ")";
  return text;
}

// The framing was read off the parity bit, the port set otherwise.
std::string heardAtText(const PortFinding& finding) {
  // An empty heardAt gives no advice. Framing 7E1 heard at 8N1 without a converter gives "; it
  // sends 7E1 and was heard at 8N1: set the port to 7E1".
  if (finding.heardAt.empty()) return "";
  const std::string where = finding.converter ? "the converter" : "the port";
  return "; it sends " + finding.framing + " and was heard at " + finding.heardAt + ": set " + where +
         " to " + finding.framing;
}

std::string foundText(const PortFinding& finding) {
  std::string text = "a scale " + rateText(finding) + readingText(finding) + familyText(finding);
  if (!finding.identification.empty()) text += ", identification " + finding.identification;
  if (finding.probed) text += ", answering only when asked";
  return text;
}

std::string undecodableText(const PortFinding& finding) {
  std::string text = "lines ";
  if (!finding.converter) text += "at " + std::to_string(finding.baud) + " baud ";
  text += "that do not decode (last: \"" + finding.lastUndecodable + "\")" + took(finding) +
          "; check the scale's output format";
  if (!finding.likelyFamily.empty()) text += " (some look like protocol " + finding.likelyFamily + ")";
  if (!finding.identification.empty()) {
    text +=
        " (it answered the identification request as " + finding.identification + ", so the rate is right)";
  }
  return text + ".";
}

std::string noLineText(const PortFinding& finding) {
  if (finding.converter) {
    return "bytes but no CR LF line" + took(finding) +
           "; check that the converter's baud rate and framing (8N1) match the scale's.";
  }
  return "bytes but no CR LF line at " + bauds(finding.triedBauds) + " baud" + took(finding) +
         "; check the scale's baud rate and framing (8N1, 7E1 or 7O1).";
}

// These strings are the values of the JSON "outcome" key, so renaming one changes the output
// format. OpenFailed leaves the switch for the final return, which also covers a value outside the
// enum.
const char* outcomeName(SearchOutcome outcome) {
  switch (outcome) {
    case SearchOutcome::Found: return "found";
    case SearchOutcome::Silent: return "silent";
    case SearchOutcome::NoLine: return "no-line";
    case SearchOutcome::Undecodable: return "undecodable";
    case SearchOutcome::AnswersOnly: return "answers-only";
    case SearchOutcome::Busy: return "busy";
    case SearchOutcome::OpenFailed: break;
  }
  return "open-failed";
}

void addFound(nlohmann::ordered_json& json, const PortFinding& finding) {
  json["family"] = finding.family;
  json["family_title"] = finding.familyTitle;
  json["answers_only_when_asked"] = finding.probed;
  if (!finding.heardAt.empty()) json["heard_at"] = finding.heardAt;
  if (finding.family == kPondrixFamily || finding.family.empty()) {
    json["reading"] = {{"net_text", trimmed(finding.sample.net)},
                       {"unit", trimmed(finding.sample.unit)},
                       {"stable", stable(finding.sample)}};
  } else if (finding.reading && !trimmed(finding.reading->netText).empty()) {
    // For another family the "reading" key is missing, not empty, when no net text came.
    json["reading"] = {{"net_text", trimmed(finding.reading->netText)},
                       {"unit", trimmed(finding.reading->unit)},
                       {"stable", finding.reading->stableFlag}};
  }
}

}  // namespace

std::string findingLine(const PortFinding& finding) {
  const std::string head = finding.device + ": ";
  switch (finding.outcome) {
    case SearchOutcome::Found: return head + foundText(finding) + took(finding) + heardAtText(finding) + ".";
    case SearchOutcome::Silent: return head + silentText(finding);
    case SearchOutcome::NoLine: return head + noLineText(finding);
    case SearchOutcome::Undecodable: return head + undecodableText(finding);
    case SearchOutcome::AnswersOnly:
      return head + "answers " + rateText(finding) + " (identification " + finding.identification +
             ") but sends no weight line" + took(finding) + "; set the scale to send continuously.";
    case SearchOutcome::Busy:
    case SearchOutcome::OpenFailed: break;
  }
  // Busy and failed opens return the stored message as it is, without the device prefix the other
  // outcomes get.
  return finding.openFailure;
}

nlohmann::ordered_json findingJson(const PortFinding& finding) {
  // An ordered_json keeps insertion order, so the order of the statements below is the order of
  // the keys in the output.
  nlohmann::ordered_json json = {{"device", finding.device},
                                 {"found", finding.outcome == SearchOutcome::Found},
                                 {"outcome", outcomeName(finding.outcome)}};
  // In these outcomes one rate is known to carry the scale's data. Silent and NoLine have none to
  // report, so they get no "baud" key and only "bauds_tried" shows the rates.
  const bool heard = finding.outcome == SearchOutcome::Found ||
                     finding.outcome == SearchOutcome::Undecodable ||
                     finding.outcome == SearchOutcome::AnswersOnly;
  if (finding.converter) {
    json["converter"] = true;  // it sets the rate: no baud to report
    // Unless the bytes showed the scale's framing differs from the converter's.
    if (!finding.heardAt.empty()) json["framing"] = finding.framing;
  } else if (heard) {
    json["baud"] = finding.baud;
    if (finding.outcome == SearchOutcome::Found) json["framing"] = finding.framing;
  }
  if (finding.outcome == SearchOutcome::Found) addFound(json, finding);
  if (heard && !finding.identification.empty()) json["identification"] = finding.identification;
  if (finding.outcome == SearchOutcome::Undecodable) {
    json["last_undecodable"] = finding.lastUndecodable;
    if (!finding.likelyFamily.empty()) json["likely_family"] = finding.likelyFamily;
  }
  if (finding.holder) json["holder"] = *finding.holder;
  json["bauds_tried"] = finding.triedBauds;
  json["seconds"] = finding.seconds;
  json["message"] = findingLine(finding);
  return json;
}

}  // namespace pondrix::cli
