// Frames of each family as its scales send them (the sample exchanges of
// the families' documentation, spaces exact), with what each one means.
// Shared by the agreement, cross-family and damaged-frame tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/scale_protocol.h"
#include "support/scale_lines.h"

namespace pondrix::test {

using Kind = DecodedFrame::Kind;

// What a frame should decode to. flags: 's' stable, 'z' zero, 't' tared,
// 'u' under range, 'o' over range, 'b' below zero. word: the identification,
// or a word the refusal's reason must contain.
struct Meaning {
  Kind kind = Kind::Other;
  std::string net;
  std::string unit;
  std::string status;
  int decimals = ReadingValues::kDefaultDecimals;
  std::string flags;
  std::string tare;
  std::optional<ScaleCommand> answers;
  std::string word;
};

inline Meaning weight(std::string net, std::string unit, std::string status, int decimals,
                      std::string flags) {
  Meaning m;
  m.kind = Kind::Weight;
  m.net = std::move(net);
  m.unit = std::move(unit);
  m.status = std::move(status);
  m.decimals = decimals;
  m.flags = std::move(flags);
  return m;
}

// A weight frame that carries no net: status only, or a tare alone.
inline Meaning noNet(std::string status, std::string flags, std::string unit = "", std::string tare = "") {
  Meaning m =
      weight("", std::move(unit), std::move(status), ReadingValues::kDefaultDecimals, std::move(flags));
  m.tare = std::move(tare);
  return m;
}

// tare: the tare an acknowledgement says is now set, when it says one.
inline Meaning ack(std::optional<ScaleCommand> answers, std::string tare = "") {
  Meaning m;
  m.kind = Kind::Acknowledged;
  m.answers = answers;
  m.tare = std::move(tare);
  return m;
}

inline Meaning refusal(std::optional<ScaleCommand> answers, std::string word) {
  Meaning m;
  m.kind = Kind::Refused;
  m.answers = answers;
  m.word = std::move(word);
  return m;
}

inline Meaning identification(std::string text) {
  Meaning m;
  m.kind = Kind::Identification;
  m.word = std::move(text);
  return m;
}

inline Meaning other() { return Meaning{}; }

struct Sample {
  std::string frame;
  Meaning meaning;
};

struct FamilySamples {
  std::string family;
  std::vector<Sample> samples;
};

inline std::vector<Sample> smaSamples() {
  return {
      {"\n 1G       5.025lb \r", weight("5.025", "lb", " 1G  ", 3, "s")},
      {"\n 1NM     12.340kg \r", weight("12.340", "kg", " 1NM ", 3, "t")},
      {"\nZ1G       0.000lb \r", weight("0.000", "lb", "Z1G  ", 3, "sz")},
      {"\nO1G      60.125kg \r", weight("--OL--", "kg", "O1G  ", 3, "so")},
      {"\nU1G      -0.015kg \r", weight("--UL--", "kg", "U1G  ", 3, "su")},
      {"\n 1g      5.0025lb \r", weight("5.0025", "lb", " 1g  ", 4, "s")},
      {"\n 1n      5.0025lb \r", weight("5.0025", "lb", " 1n  ", 4, "st")},
      {"\n 1T       1.500kg \r", noNet(" 1T  ", "st", "kg", "1.500")},
      {"\n 1G  ----------   \r", noNet(" 1G  ", "s")},
      {"\nE1G  ----------kg \r", noNet("E1G  ", "s", "kg")},
      {"\nI1G  ----------kg \r", noNet("I1G  ", "s", "kg")},
      // An error code overrides whatever fills the weight.
      {"\nE1G       0.000kg \r", noNet("E1G  ", "s", "kg")},
      {"\n?\r", refusal(std::nullopt, "know")},
      {"\n!\r", refusal(std::nullopt, "garbled")},
      // An "about" line outside a listing answers nothing we asked.
      {"\nMFG:Sartorius\r", other()},
  };
}

inline std::vector<Sample> nciSamples() {
  return {
      {"\n0001.25lb\r\n00\r\x03", weight("1.25", "lb", "00", 2, "s")},
      {"\n001.250kg\r\n004\r\x03", weight("1.250", "kg", "004", 3, "st")},
      {"\n001.25LB\r\n00\r\x03", weight("1.25", "lb", "00", 2, "s")},
      {"\n1lb 02.3oz\r\n00\r\x03", weight("18.3", "oz", "00", 1, "s")},
      {"\n00\r\x03", noNet("00", "s")},
      {"\n10\r\x03", noNet("10", "")},
      {"\n20\r\x03", noNet("20", "sz")},
      {"\n01\r\x03", noNet("01", "sub")},
      {"\n02\r\x03", noNet("02", "so")},
      {"\nS00\r\x03", noNet("00", "s")},
      {"\n^^^^^^lb\r\n02\r\x03", noNet("02", "so", "lb")},
      {"\n?\r\x03", refusal(std::nullopt, "know")},
  };
}

inline std::vector<Sample> pos8217Samples() {
  return {
      {"\x02"
       "01.234\r",
       weight("1.234", "", "", 3, "s")},
      {"\x02"
       "00.000\r",
       weight("0.000", "", "", 3, "s")},
      {"\x02"
       "01.234N\r",
       weight("1.234", "", "", 3, "st")},
      {"\x02"
       "001lb02.3oz\r",
       weight("18.3", "oz", "", 1, "s")},
      {"\x02?A\r", noNet("A", "")},
      {"\x02?D\r", noNet("D", "sb")},
      {"\x02?P\r", noNet("P", "sz")},
      {"\x02?Q\r", noNet("Q", "z")},
      {"\x02?B\r", noNet("B", "so")},
      {"\x02?@\r", noNet("@", "s")},
      // Echo mode on and off: no reading and no answer to a command.
      {"\x02"
       "E\r",
       other()},
      {"\x02"
       "F\r",
       other()},
  };
}

inline std::vector<Sample> mtSicsSamples() {
  return {
      {"S S      100.00 g\r\n", weight("100.00", "g", "S", 2, "s")},
      {"S D     129.07 kg\r\n", weight("129.07", "kg", "D", 2, "")},
      {"S S     -0.0082 g\r\n", weight("-0.0082", "g", "S", 4, "s")},
      {"S I\r\n", noNet("I", "")},
      {"S +\r\n", noNet("+", "o")},
      {"S -\r\n", noNet("-", "u")},
      {"Z A\r\n", ack(ScaleCommand::Zero)},
      {"ZI A\r\n", ack(ScaleCommand::Zero)},
      {"ZI D\r\n", ack(ScaleCommand::Zero)},
      {"Z I\r\n", refusal(ScaleCommand::Zero, "busy")},
      {"Z +\r\n", refusal(ScaleCommand::Zero, "above")},
      {"T S      2.486 g\r\n", ack(ScaleCommand::Tare, "2.486")},
      {"T A 2.486 g\r\n", ack(ScaleCommand::Tare, "2.486")},
      {"TI A 1.234 g\r\n", ack(ScaleCommand::Tare, "1.234")},
      {"T I\r\n", refusal(ScaleCommand::Tare, "busy")},
      {"TA A 2.486 g\r\n", ack(ScaleCommand::PresetTare, "2.486")},
      {"TA L\r\n", refusal(ScaleCommand::PresetTare, "value")},
      {"TAC A\r\n", ack(ScaleCommand::ClearTare)},
      {"I4 A \"0123456789\"\r\n", identification("0123456789")},
      {"I4 A 0123456789\r\n", identification("0123456789")},
      {"I4 I\r\n", refusal(ScaleCommand::Identify, "busy")},
      {"ES\r\n", refusal(std::nullopt, "recognise")},
      {"ES \r\n", refusal(std::nullopt, "recognise")},
      {"ET\r\n", refusal(std::nullopt, "garbled")},
      {"EL\r\n", refusal(std::nullopt, "standby")},
      {"I1 A \"01\" \"2.00\" \"2.00\" \"2.00\" \"1.0\"\r\n", other()},
  };
}

inline std::vector<Sample> indicatorSamples() {
  return {
      {"ST,GS,+  4.876kg\r\n", weight("4.876", "kg", "ST,GS", 3, "s")},
      {"US,NT,-  0.120kg\r\n", weight("-0.120", "kg", "US,NT", 3, "t")},
      {"OL,GS,+        kg\r\n", noNet("OL,GS", "o", "kg")},
      {"ST,GS, 04.876,kg\r\n", weight("4.876", "kg", "ST,GS", 3, "s")},
      {"01ST,GS,+  4.876kg\r\n", weight("4.876", "kg", "ST,GS", 3, "s")},
      {"ST,NT,+  12.50lb\r\n", weight("12.50", "lb", "ST,NT", 2, "st")},
      {"UL,GS,-  0.020kg\r\n", weight("--UL--", "kg", "UL,GS", 3, "u")},
      {"ST,TR,+  0.500kg\r\n", noNet("ST,TR", "s", "kg", "0.500")},
      {"ST,RZ,+  123456kg\r\n", noNet("ST,RZ", "s", "kg")},
  };
}

inline std::vector<Sample> adSamples() {
  return {
      {"ST,+00123.45  g\r\n", weight("123.45", "g", "ST", 2, "s")},
      {"US,-00001.20 kg\r\n", weight("-1.20", "kg", "US", 2, "")},
      {"QT,+00012345 PC\r\n", weight("12345", "PC", "QT", 0, "s")},
      {"OL,+999999.9  g\r\n", weight("--OL--", "g", "OL", 3, "o")},
      {"OL,+9999999E+19  g\r\n", weight("--OL--", "g", "OL", 3, "o")},
      {"OL,-999999.9  g\r\n", weight("--UL--", "g", "OL", 3, "u")},
      {"ST,OK,+0001.234 kg\r\n", weight("1.234", "kg", "ST,OK", 3, "s")},
      {"\x06", ack(std::nullopt)},
      {"EC,E00\r\n", refusal(std::nullopt, "communication")},
      {"EC,E01\r\n", refusal(std::nullopt, "know")},
      {"EC,E02\r\n", refusal(std::nullopt, "not ready")},
      {"EC,E06\r\n", refusal(std::nullopt, "value")},
      {"EC,E07\r\n", refusal(std::nullopt, "range")},
      {"EC,E11\r\n", refusal(std::nullopt, "E11")},
      {"SN,01234567\r\n", identification("01234567")},
      {"ID,000100\r\n", identification("000100")},
  };
}

inline const std::vector<FamilySamples>& allSamples() {
  static const std::vector<FamilySamples> all = {
      {"sma", smaSamples()},
      {"nci", nciSamples()},
      {"8217", pos8217Samples()},
      {"mt-sics", mtSicsSamples()},
      {"indicator", indicatorSamples()},
      {"ad", adSamples()},
  };
  return all;
}

// The compatibility format's weight line as each family's framing would cut
// it from a stream: after its LF, or with the LF of the line before.
inline std::vector<std::string> compatibilityFrames() {
  const std::string line = weightLine("  1.500", "  12.345", "kg", "S0G00");
  return {onWire(line), "\n" + line, line, "\n" + onWire(line)};
}

}  // namespace pondrix::test

namespace pondrix::test {

// The frame as a framer hands it over: its bytes, then a NUL.
inline DecodedFrame decodeBytes(ScaleProtocol& protocol, const std::string& frame) {
  std::vector<unsigned char> bytes(frame.begin(), frame.end());
  bytes.push_back(0);
  return protocol.decode(bytes.data(), frame.size());
}

inline std::string flagsOf(const ReadingValues& values) {
  std::string flags;
  if (values.stableFlag) flags += 's';
  if (values.zero) flags += 'z';
  if (values.tared) flags += 't';
  if (values.underRange) flags += 'u';
  if (values.overRange) flags += 'o';
  if (values.belowZero) flags += 'b';
  return flags;
}

// Whether the protocol took the frame for one of its own.
inline bool decodes(const DecodedFrame& decoded) {
  return decoded.kind != Kind::Other || !decoded.sendNext.empty();
}

}  // namespace pondrix::test
