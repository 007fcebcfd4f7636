// The soak: eight host threads call every reading and command at random
// while the scale streams noisy lines as fast as the line takes them. Nothing
// may crash; every reading must be a value the scale sent whole; every command
// must reach the scale whole; every weight line that arrived whole must be
// decoded and logged exactly once.
// PONDRIX_SOAK_SECONDS sets the length, PONDRIX_SOAK_SEED the noise.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "protocol/value_text.h"
#include "reliability/support/library_probe.h"
#include "reliability/support/process_probe.h"
#include "reliability/support/scale_stream.h"
#include "reliability/support/soak_scale.h"

namespace pondrix::reliability {
namespace {

using namespace std::chrono_literals;

constexpr int kHostThreads = 8;
constexpr long kDefaultSeconds = 5;
// Noise between lines, dropped LFs, overlong runs and NULs inside lines.
constexpr Noise kNoise{0.05, 0, 0.02, 0.02, 0.05};
constexpr auto kDrainDeadline = 60s;
constexpr auto kCloseDeadline = 10s;
constexpr int kMaxPointNumber = 7;  // decimals of an eight-character net
// Caps what one thread stores, since expectReadingsWereSent turns each kept text into a failure
// and a fault repeated on thousands of calls would flood the report.
constexpr std::size_t kOddAnswersKept = 20;
// Every reading and every command.
constexpr std::size_t kCallCount = 18;

// What one host thread did and saw.
struct HostTally {
  // One flag for every serial below kSerialLimit, so a reading seen many times costs no extra
  // memory; serialOfReading refuses larger serials, which keeps the index in range.
  std::vector<bool> serialsRead = std::vector<bool>(kSerialLimit);
  std::set<std::string> otherReadings;  // texts that are no serial's reading
  std::map<std::string, std::size_t> commandsSent;
  std::vector<std::size_t> calls = std::vector<std::size_t>(kCallCount);
  std::size_t refused = 0;  // commands that failed on a live line
  std::size_t codes = 0;    // identification codes GetISN returned
  std::vector<std::string> oddAnswers;

  void odd(const std::string& what) {
    if (oddAnswers.size() < kOddAnswersKept) oddAnswers.push_back(what);
  }
  // A refused call still adds its heads to the tally, so the totals can be held against the
  // scale's counts just when refused is zero. One call may send several commands, so the heads
  // come as a list.
  void command(bool written, std::initializer_list<const char*> heads) {
    if (!written) ++refused;
    for (const char* head : heads) ++commandsSent[head];
  }
  void flag(const char* name, int value) {
    if (value != 0 && value != 1) odd(std::string(name) + " gave " + std::to_string(value));
  }
};

struct Call {
  const char* name;
  void (*run)(HostLibrary&, std::mt19937&, HostTally&);
};

double anyValue(std::mt19937& random) {
  return std::uniform_real_distribution<double>(-99999, 99999)(random);
}

void readWeight(HostLibrary& library, std::mt19937&, HostTally& tally) {
  const char* weight = library.GetStringWeight();
  if (weight == nullptr) return;
  // The digits without the point give the serial: "12.3" becomes 123, whose line has one decimal
  // because 123 % 3 is 0, so serial 123 is marked. A range marker such as "--OL--" has no serial
  // and is kept as text.
  if (const std::optional<std::uint32_t> serial = serialOfReading(weight)) {
    tally.serialsRead[*serial] = true;
  } else {
    tally.otherReadings.insert(weight);
  }
}

const std::array<Call, kCallCount> kCalls = {{
    {"GetStringWeight", readWeight},
    {"GetTareValue",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) {
       const char* tare = library.GetTareValue();
       if (tare != nullptr && std::strlen(tare) > kValueTextMax) tally.odd(std::string("tare ") + tare);
     }},
    {"GetWeightUnit",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) {
       const char* unit = library.GetWeightUnit();
       if (unit != nullptr && std::strlen(unit) != 2) tally.odd(std::string("unit ") + unit);
     }},
    {"GetPointNumer",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) {
       const int decimals = library.GetPointNumer();
       if (decimals < 0 || decimals > kMaxPointNumber) tally.odd("point number " + std::to_string(decimals));
     }},
    {"IsZero",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) { tally.flag("IsZero", library.IsZero()); }},
    {"IsTare",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) { tally.flag("IsTare", library.IsTare()); }},
    {"IsStable", [](HostLibrary& library, std::mt19937&,
                    HostTally& tally) { tally.flag("IsStable", library.IsStable()); }},
    {"IsLoad",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) { tally.flag("IsLoad", library.IsLoad()); }},
    {"IsOverLoad", [](HostLibrary& library, std::mt19937&,
                      HostTally& tally) { tally.flag("IsOverLoad", library.IsOverLoad()); }},
    {"Zero",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) { tally.command(library.Zero(), {"Z4"}); }},
    {"ForceZero", [](HostLibrary& library, std::mt19937&,
                     HostTally& tally) { tally.command(library.ForceZero(), {"Z5"}); }},
    {"Tare",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) { tally.command(library.Tare(), {"T3"}); }},
    {"SetZeroPoint", [](HostLibrary& library, std::mt19937&,
                        HostTally& tally) { tally.command(library.SetZeroPoint(), {"JCAL0:"}); }},
    {"GetSettings", [](HostLibrary& library, std::mt19937&,
                       HostTally& tally) { tally.command(library.GetSettings(), {"GETALL"}); }},
    {"SetPreTare", [](HostLibrary& library, std::mt19937& random,
                      HostTally& tally) { tally.command(library.SetPreTare(anyValue(random)), {"pTARE:"}); }},
    {"SetCalibration",
     [](HostLibrary& library, std::mt19937& random, HostTally& tally) {
       tally.command(library.SetCalibration(anyValue(random)), {"KCAL:"});
     }},
    {"GetISN",
     [](HostLibrary& library, std::mt19937&, HostTally& tally) {
       // NULL also means "no reply yet", so only the bytes at the scale tell.
       const char* code = library.GetISN();
       // Counted before the null check, so a call that gets no reply still adds one "CNT:" to the
       // expected total. The fixed true keeps such a call out of refused.
       tally.command(true, {"CNT:"});
       if (code == nullptr) return;
       ++tally.codes;
       if (code != kIdentificationCode) tally.odd(std::string("identification ") + code);
     }},
    {"SetDeceimalNumber",
     [](HostLibrary& library, std::mt19937& random, HostTally& tally) {
       const int number = std::uniform_int_distribution<int>(0, 4)(random);
       // One call accounts for two commands, so "GETALL" is shared with GetSettings: 10
       // GetSettings calls and 7 of these must show 17 "GETALL" and 7 "SETALL:" at the scale.
       tally.command(library.SetDeceimalNumber(number), {"GETALL", "SETALL:"});
     }},
}};

// The tally needs no lock, because one thread writes it and the test reads it after joining. The
// end time is tested between calls, so a call already running finishes and is counted even when it
// returns late.
void hammer(HostLibrary& library, unsigned seed, std::chrono::steady_clock::time_point end,
            HostTally& tally) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, kCalls.size() - 1);
  while (std::chrono::steady_clock::now() < end) {
    const std::size_t call = pick(random);
    kCalls[call].run(library, random, tally);
    ++tally.calls[call];
  }
}

// The first place where the log and the stream disagree, or "".
std::string firstDifference(const std::vector<std::string>& logged, const std::vector<std::string>& sent) {
  for (std::size_t i = 0; i < std::min(logged.size(), sent.size()); ++i) {
    if (logged[i] != sent[i])
      return "line " + std::to_string(i) + ": logged '" + logged[i] + "', sent '" + sent[i] + "'";
  }
  if (logged.size() != sent.size()) {
    return std::to_string(logged.size()) + " nets logged, " + std::to_string(sent.size()) +
           " decodable lines sent";
  }
  return "";
}

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seconds_ = settingFromEnvironment("PONDRIX_SOAK_SECONDS", kDefaultSeconds);
    seed_ = static_cast<unsigned>(settingFromEnvironment("PONDRIX_SOAK_SEED", 20240612));
  }

  // Each host thread's readings were values the stream decoded.
  void expectReadingsWereSent(const std::vector<HostTally>& tallies, const std::string& sent) {
    // Splits the readings the way readWeight does, so serials meet serials and other texts meet
    // texts. The check runs one way: a value sent but unseen by the hosts is no failure, because
    // they just sample the stream.
    std::vector<bool> decoded(kSerialLimit);
    std::set<std::string> others;
    for (const std::string& reading : readingsIn(sent)) {
      if (const std::optional<std::uint32_t> serial = serialOfReading(reading)) {
        decoded[*serial] = true;
      } else {
        others.insert(reading);
      }
    }
    std::size_t distinct = 0;
    for (const HostTally& tally : tallies) {
      for (std::uint32_t serial = 0; serial < kSerialLimit; ++serial) {
        if (!tally.serialsRead[serial]) continue;
        // Adds one per serial and thread, so a serial seen by three threads adds three; the final
        // check needs just a sum above zero.
        ++distinct;
        EXPECT_TRUE(decoded[serial]) << "read " << readingOf(serial) << ", which no whole line carried";
      }
      for (const std::string& reading : tally.otherReadings) {
        EXPECT_EQ(others.count(reading), 1u) << "garbage read: " << reading;
      }
      for (const std::string& odd : tally.oddAnswers) ADD_FAILURE() << odd;
    }
    EXPECT_GT(distinct, 0u) << "no weight was ever read";
  }

  // Every command a call reported as sent reached the scale once, whole.
  void expectCommandsArrivedWhole(const std::vector<HostTally>& tallies, const CommandStream& received) {
    // Checked first because CommandStream stops counting after its first error, so count
    // mismatches further down may merely follow from it.
    EXPECT_EQ(received.error(), "");
    EXPECT_EQ(received.pending(), 0u) << "an unfinished command was left on the line";
    std::map<std::string, std::size_t> sent;
    std::size_t refused = 0;
    std::size_t codes = 0;
    for (const HostTally& tally : tallies) {
      refused += tally.refused;
      codes += tally.codes;
      for (const auto& [head, count] : tally.commandsSent) sent[head] += count;
    }
    EXPECT_EQ(refused, 0u) << "commands failed on a live line";
    EXPECT_GT(codes, 0u) << "no identification reply was ever seen";
    for (const char* head : {"Z4", "Z5", "T3", "JCAL0:", "GETALL", "pTARE:", "KCAL:", "CNT:", "SETALL:"}) {
      // sent[head] creates a zero entry for a head no thread sent, which fails this line instead
      // of throwing. A very short soak can fail here too, since the calls are picked at random.
      EXPECT_GT(sent[head], 0u) << head << " never sent";
      EXPECT_EQ(received.count(head), sent[head]) << head;
    }
  }

  long seconds_ = kDefaultSeconds;
  unsigned seed_ = 0;
};

TEST_F(SoakTest, EightHostThreadsAgainstANoisyFastStream) {
  SCOPED_TRACE("PONDRIX_SOAK_SEED=" + std::to_string(seed_));
  ScratchDir logs;
  // HostLibrary is given no log directory, so the test steps into the scratch directory before
  // loading it; loggedNets looks for the logs under that same path at the end.
  const WorkingDirectory inside(logs.path());
  PtyPair pty;
  HostLibrary library(PONDRIX_LIBRARY_PATH);
  ASSERT_EQ(library.OpenDevice(pty.devicePath().c_str(), kBaudRate), 1);

  // Sized once before any thread starts, because each thread holds a reference to its own element
  // and a later resize could move it.
  std::vector<HostTally> tallies(kHostThreads);
  std::string lastReading;
  std::uint32_t weightLines = 0;
  std::uint32_t brokenLines = 0;
  std::string sent;
  {
    SoakScale scale(pty, kNoise, seed_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    std::vector<std::thread> hosts;
    for (int i = 0; i < kHostThreads; ++i) {
      // Seeds run from seed_ + 1 to seed_ + 8, so the threads differ from one another and from the
      // scale: with 20240612 the hosts get 20240613 to 20240620.
      hosts.emplace_back(hammer, std::ref(library), seed_ + static_cast<unsigned>(i) + 1, end,
                         std::ref(tallies[i]));
    }
    // Joining first means no host thread is still calling the library or writing its tally when
    // the stream is finished and the device closed.
    for (std::thread& host : hosts) host.join();

    lastReading = scale.finishStream(scaled(kDrainDeadline));
    ASSERT_NE(lastReading, "") << "the library stopped taking lines";
    // Waits for the last line before closing, so that lines still on their way are decoded and
    // logged and don't count as lost.
    EXPECT_TRUE(waitForReading(library, lastReading, kDrainDeadline)) << "the last line was not decoded";
    finishWithin(kCloseDeadline, "CloseScale after the soak", [&] { EXPECT_EQ(library.CloseScale(), 1); });
    scale.stopReading();
    expectCommandsArrivedWhole(tallies, scale.commands());
    sent = scale.sent();
    weightLines = scale.weightLines();
    brokenLines = scale.brokenLines();
  }

  expectReadingsWereSent(tallies, sent);
  // Unlike the check of readings, this one compares whole lists, so order and repeats matter as
  // well as the values.
  EXPECT_EQ(firstDifference(loggedNets(logs.path()), weightNetsIn(sent)), "");
  EXPECT_GT(brokenLines, 0u) << "the noise broke no line";
  std::size_t calls = 0;
  // Sums one kCalls entry over all threads, so a method that no random pick reached fails by name.
  for (std::size_t call = 0; call < kCalls.size(); ++call) {
    std::size_t made = 0;
    for (const HostTally& tally : tallies) made += tally.calls[call];
    EXPECT_GT(made, 0u) << kCalls[call].name << " was never called";
    calls += made;
  }
  std::cout << "soak: " << seconds_ << " s, " << calls << " calls, " << weightLines << " weight lines ("
            << brokenLines << " broken by noise), " << sent.size() << " bytes\n";
}

}  // namespace
}  // namespace pondrix::reliability
