/*
 * Feeds 300 distinct weight lines through FaultInjector and checks that what comes out is the
 * original lines, in order, changed only by the faults their emissions name. inject() does the run
 * and keeps both the separate emissions and their joined bytes, which the tests compare with a
 * fresh copy of the input. Noise and overlong runs are emissions of their own and are checked for
 * shape instead. Runs are repeatable because the injector's randomness comes from the seed.
 */
#include "sim/fault_injector.h"

#include <gmock/gmock.h>

#include <numeric>

#include "sim/line_format.h"

namespace pondrix::sim {
namespace {

constexpr std::uint64_t kSeed = 20240611;
constexpr int kLines = 300;

std::vector<std::string> distinctLines() {
  std::vector<std::string> lines;
  // The weights run from 0.00 to 2.99 in hundredths, so no two lines are equal and a lost,
  // repeated or swapped one shows up in a comparison.
  for (int i = 0; i < kLines; ++i) {
    lines.push_back(weightLine({"   0.00", fieldText(i / 100.0, 2, 8), "kg", "  G S"}));
  }
  return lines;
}

struct Injected {
  std::vector<Emission> emissions;
  std::string stream;
};

Injected inject(const FaultRates& rates, std::uint64_t seed = kSeed) {
  // One injector serves the whole run, so its random sequence carries on from line to line.
  FaultInjector injector(rates, seed);
  Injected run;
  for (const std::string& line : distinctLines()) {
    for (Emission& emission : injector.apply(line)) {
      // The bytes have to be copied to the stream before the next statement moves the emission
      // away.
      run.stream += emission.bytes;
      run.emissions.push_back(std::move(emission));
    }
  }
  return run;
}

bool has(const Emission& emission, const char* fault) {
  return std::find(emission.faults.begin(), emission.faults.end(), fault) != emission.faults.end();
}

// What a damaged line must look like: the original but for its faults.
void expectOnlyItsFaults(const Emission& emission, std::string original) {
  // The parameter is a copy, so the LF can be taken off here and the two strings compared position
  // by position.
  if (has(emission, "drop-lf")) original.pop_back();
  // Unequal sizes leave the helper here; the loop below would otherwise read past the shorter
  // string.
  ASSERT_EQ(emission.bytes.size(), original.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (emission.bytes[i] == original[i]) continue;
    ++differing;
    EXPECT_EQ(emission.bytes[i], '\0');
    // A NUL may not land in the first two bytes, nor, with the next check, in the last two of a
    // full line, which is weight::kCount + 1 bytes long.
    EXPECT_GE(i, 2u);
    EXPECT_LT(i, weight::kCount - 1);
  }
  EXPECT_EQ(differing, has(emission, "nul") ? 1u : 0u);
}

void expectGarbageShape(const Emission& emission) {
  const std::string& bytes = emission.bytes;
  if (emission.kind == EmissionKind::Noise) {
    // At least one byte of noise before the CR LF; this also keeps the subtractions below from
    // wrapping round.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_LE(bytes.size(), FaultInjector::kMaxNoise + 2);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // The first line end found is the final one, so a noise emission is exactly one line.
    EXPECT_EQ(bytes.find_first_of("\r\n"), bytes.size() - 2);
    EXPECT_EQ(std::string("=LC").find(bytes[0]), std::string::npos);
  } else {
    EXPECT_GT(bytes.size(), 255u);
    // With no line end of its own, the run joins up with whatever is sent next.
    EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(FaultInjector, EachFaultKeepsEveryLineAndIntactLinesWhole) {
  // The rates stand in the order noise, fragment, drop-lf, overlong, nul.
  const struct {
    const char* name;
    FaultRates rates;
  } cases[] = {
      {"none", {}},
      {"noise", {1.0, 0, 0, 0, 0}},
      {"fragment", {0, 1.0, 0, 0, 0}},
      {"drop-lf", {0, 0, 1.0, 0, 0}},
      {"overlong", {0, 0, 0, 1.0, 0}},
      {"nul", {0, 0, 0, 0, 1.0}},
      {"all, half the time", {0.5, 0.5, 0.5, 0.5, 0.5}},
  };
  const std::vector<std::string> lines = distinctLines();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Injected run = inject(c.rates);
    // Counts the originals accounted for. Garbage doesn't advance it, and the check after the loop
    // finds lines missing at the end.
    std::size_t next = 0;
    std::size_t searchFrom = 0;
    for (const Emission& emission : run.emissions) {
      if (emission.kind != EmissionKind::Line) {
        expectGarbageShape(emission);
        continue;
      }
      ASSERT_LT(next, lines.size());
      const std::string& original = lines[next++];
      if (emission.intact()) {
        EXPECT_EQ(emission.bytes, original);
      } else {
        expectOnlyItsFaults(emission, original);
      }
      if (!emission.fragments.empty()) {
        // Fragments are lengths, not text: together they must cover the line exactly, and none may
        // be zero. An empty list is skipped.
        EXPECT_EQ(std::accumulate(emission.fragments.begin(), emission.fragments.end(), std::size_t{0}),
                  emission.bytes.size());
        EXPECT_THAT(emission.fragments, ::testing::Each(::testing::Gt(0u)));
      }
      // In the stream, in order.
      const std::size_t at = run.stream.find(emission.bytes, searchFrom);
      ASSERT_NE(at, std::string::npos);
      // Searching on from the end of the match is what proves the order.
      searchFrom = at + emission.bytes.size();
    }
    EXPECT_EQ(next, lines.size());
  }
}

TEST(FaultInjector, AFaultAtCertaintyHitsEveryLine) {
  const struct {
    FaultRates rates;
    const char* fault;
  } cases[] = {{{0, 1.0, 0, 0, 0}, "fragment"}, {{0, 0, 1.0, 0, 0}, "drop-lf"}, {{0, 0, 0, 0, 1.0}, "nul"}};
  for (const auto& c : cases) {
    // The range is a member of the temporary, which keeps the whole Injected alive during the
    // loop.
    for (const Emission& emission : inject(c.rates).emissions) {
      EXPECT_TRUE(has(emission, c.fault)) << c.fault;
    }
  }
  std::size_t noise = 0;
  std::size_t overlong = 0;
  // These two faults produce emissions of their own, so they are counted by kind, one of each per
  // line.
  for (const Emission& emission : inject({1.0, 0, 0, 1.0, 0}).emissions) {
    noise += emission.kind == EmissionKind::Noise;
    overlong += emission.kind == EmissionKind::Overlong;
  }
  EXPECT_EQ(noise, static_cast<std::size_t>(kLines));
  EXPECT_EQ(overlong, static_cast<std::size_t>(kLines));
}

TEST(FaultInjector, TheSeedMakesRunsRepeatable) {
  const FaultRates rates{0.3, 0.3, 0.3, 0.3, 0.3};
  EXPECT_EQ(inject(rates, 7).stream, inject(rates, 7).stream);
  EXPECT_NE(inject(rates, 7).stream, inject(rates, 8).stream);
}

}  // namespace
}  // namespace pondrix::sim
