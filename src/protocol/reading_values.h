#pragma once

namespace pondrix {

// A weight as a host reads it, whatever the scale's protocol: values, texts
// formatted as the compatibility functions format them, and the status
// flags. Built once per frame on the reader thread and copied whole (no
// allocation) by every read, so a snapshot stays cheap.
struct ReadingValues {
  static constexpr int kDefaultDecimals = 3;

  double net = 0.0;  // 0 when none or out of range
  double tare = 0.0;
  char netText[16] = {};  // "12.345", "--UL--", "--OL--"; "" when none
  char tareText[16] = {};
  char unit[4] = {};
  char status[8] = {};  // the raw status characters
  int decimals = kDefaultDecimals;
  bool hasStatus = false;
  bool zero = false;
  bool tared = false;
  bool stableFlag = false;  // as the scale says; a session adds "and live"
  bool underRange = false;
  bool overRange = false;
  // The scale says the weight is below zero without sending it (a status
  // answer in place of a negative number); net and netText stay empty.
  bool belowZero = false;

  // Same net, tare, unit and status as other.
  bool sameAs(const ReadingValues& other) const;
};

}  // namespace pondrix
