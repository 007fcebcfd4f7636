// What a session needs to know of a scale's protocol: where a frame ends,
// what a frame says, what to ask a scale that only answers, and the bytes of
// each command. One object per session, used on its reader thread for
// decoding and under the port lock for commands.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/reading_values.h"
#include "protocol/settings_record.h"
#include "protocol/uart_framing.h"

namespace pondrix {

// Where one frame of a protocol ends: after `end`, or at once for a byte of
// `soloBytes` that starts a frame (an acknowledgement with no terminator).
struct FrameRule {
  std::string_view end = "\r\n";
  std::string_view soloBytes;
};

enum class ScaleCommand {
  Zero,
  ForceZero,
  Tare,
  ClearTare,
  PresetTare,
  ZeroPoint,
  Calibrate,
  Identify,
  RequestSettings,
  SendSettings
};

// What one frame said.
struct DecodedFrame {
  enum class Kind {
    Weight,          // in `weight`; an answer with status only has its flags and no net text
    Settings,        // in `settings`
    Identification,  // in `identification`; empty when the reply carried no code
    Acknowledged,    // the scale says it did `answers`
    Refused,         // the scale says it will not or cannot do `answers`; `reason` says why
    Other            // not a frame of this protocol: noise, or another family's
  };
  Kind kind = Kind::Other;
  ReadingValues weight;
  SettingsRecord settings;
  std::string identification;
  // The command an acknowledgement or refusal answers, when the frame names
  // it; nullopt: the last one written.
  std::optional<ScaleCommand> answers;
  std::string reason;  // the scale's own words for a refusal
  // Bytes to write at once, for an answer that comes in several frames
  // (the next line of an "about" listing); empty for none.
  std::string sendNext;
};

// The bytes of one command, or why there are none.
struct CommandBytes {
  // UnitUnknown: the command names a unit and the reading it is judged
  // against has none to take.
  enum class Status { Ok, Unsupported, ValueTooLong, UnitUnknown };
  Status status = Status::Unsupported;
  std::string bytes;
  // The value as the bytes carry it, read back, for judging its effect.
  double valueSent = 0.0;
};

class ScaleProtocol {
 public:
  virtual ~ScaleProtocol() = default;

  virtual FrameRule frameRule() const = 0;
  // frame: the bytes as framed, terminator included, followed by at least
  // one NUL. Keeps only the state the protocol needs between frames (a line
  // that carries some fields keeps the others from the one before).
  virtual DecodedFrame decode(const unsigned char* frame, std::size_t count) = 0;
  // A scale that only answers: the bytes that ask for a weight. Empty for
  // one that sends by itself.
  virtual std::string_view pollRequest() const { return {}; }
  // The command judged against the reading it is sent on. Unsupported: the
  // family has no such command, and nothing may be written.
  virtual CommandBytes command(ScaleCommand which, double value, const ReadingValues& now,
                               const SettingsRecord& settings) const = 0;
  // Whether the scale answers its commands with Acknowledged or Refused
  // frames; otherwise only the readings after a command can confirm it.
  virtual bool acknowledgesCommands() const { return false; }
  // What the weight frames say of the tare: whether one is in effect, and
  // its value. A command is judged by its readings only where they carry
  // what its effect changes; elsewhere no reading may confirm it.
  struct TareContents {
    bool state = true;
    bool value = true;
  };
  virtual TareContents tareContents() const { return {}; }
  // What a session's daily log says of the frame decode() last returned;
  // empty for nothing. Asked only while a log is kept, so a session without
  // one builds no text per frame.
  virtual std::string logLine() const { return {}; }
};

// A family as hosts name it, with the settings its scales ship with.
struct ProtocolFacts {
  std::string_view name;   // "pondrix", "sma", "nci", "8217", "mt-sics", "indicator", "ad"
  std::string_view title;  // for people: "MT-SICS levels 0 and 1"
  Framing framing;
  int baudRate = 9600;
  std::chrono::milliseconds pollInterval{0};  // 0: the scale sends by itself
  std::unique_ptr<ScaleProtocol> (*make)() = nullptr;
};

// Every family, the compatibility format ("pondrix") first.
const std::vector<ProtocolFacts>& knownProtocols();
// nullptr for a name no family has.
const ProtocolFacts* protocolNamed(std::string_view name);

}  // namespace pondrix
