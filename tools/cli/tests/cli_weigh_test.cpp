// pondrix weigh against pondrix-sim: one sale-ready weight, or the exit
// code and the sentence of the rule that refused it.
#include <nlohmann/json.hpp>

#include "cli/tests/cli_run.h"

namespace pondrix::cli::test {
namespace {

// Runs the weigh command against a simulated scale with a set load and checks its exit code,
// stdout and stderr together. The table of loads gives each row a fresh folder and sim, so nothing
// carries over between rows. The JSON test keeps one sim at 2.5 through four runs, so the
// arguments are what changes between them.
TEST(CliWeigh, PrintsASaleReadyWeightOrNamesTheRuleThatRefusedIt) {
  const struct {
    std::vector<std::string> sim;
    std::vector<std::string> arguments;
    int exitCode;
    const char* said;  // the reason's sentence, in part; "" when it succeeds
  } cases[] = {
      {{"--load", "steady:1.25"}, {"weigh"}, 0, ""},
      {{"--load", "steady:0.15"}, {"weigh", "--timeout", "1.5"}, 14, "below the minimum"},
      {{"--load", "steady:1.25"}, {"weigh", "--min", "2", "--timeout", "1.5"}, 14, "below the minimum"},
      {{"--load", "steady:35"}, {"weigh", "--timeout", "1.5"}, 15, "over the scale's range"},
      {{"--load", "steady:-0.3"}, {"weigh", "--timeout", "1.5"}, 16, "negative"},
      {{"--load", "steady:0"}, {"weigh", "--timeout", "1.5"}, 17, "no weight on the platform"},
      {{"--load", "steady:1.25"}, {"weigh", "--unit", "lb", "--timeout", "1.5"}, 18, "another unit"},
      {{"--load", "ramp:1:29:120"}, {"weigh", "--timeout", "1.5"}, 12, "moving"},
  };
  for (const auto& entry : cases) {
    const TempDir folder;
    Sim sim(entry.sim);
    const Outcome outcome = pondrix(folder, on(sim, entry.arguments));
    // Reads the load from the second word, so a row needs at least two sim words.
    SCOPED_TRACE(::testing::PrintToString(entry.arguments) + " on " + entry.sim[1]);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, entry.exitCode) << outcome.err;
    if (entry.exitCode == 0) {
      EXPECT_EQ(outcome.out, "1.25 kg\n");
      continue;
    }
    // The 1.5 s is fixed here, so a refusing row must also pass --timeout 1.5.
    expectOneSentenceFailure(outcome, "No sale-ready weight from " + sim.device() + " within 1.5 s");
    EXPECT_THAT(outcome.err, ::testing::HasSubstr(entry.said));
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(CliWeigh, JsonCarriesTheVerdictAndWhetherTheSaleWasTaken) {
  const TempDir folder;
  Sim sim({"--load", "steady:2.5"});
  for (const bool take : {false, true}) {
    std::vector<std::string> arguments = {"weigh", "--json"};
    if (take) arguments.emplace_back("--take");
    const Outcome outcome = pondrix(folder, on(sim, arguments));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const nlohmann::json answer = nlohmann::json::parse(outcome.out);
    // Text, not a number: the load 2.5 comes back with two decimals as 2.50.
    EXPECT_EQ(answer["net_text"], "2.50");
    EXPECT_EQ(answer["stable"], true);
    EXPECT_EQ(answer["sale"]["ready"], true);
    EXPECT_EQ(answer["sale"]["reason"], "ready");
    // A plain weigh is just as ready but reports taken as false; only --take turns it true.
    EXPECT_EQ(answer["taken"], take);
  }
  // A refusal still prints its JSON on stdout, whereas the text form leaves stdout empty.
  const Outcome refused = pondrix(folder, on(sim, {"weigh", "--json", "--unit", "lb", "--timeout", "1.5"}));
  EXPECT_EQ(refused.exitCode, 18);
  EXPECT_EQ(nlohmann::json::parse(refused.out)["sale"]["reason"], "wrong_unit");
  // The same load weighed fine above, so exit code 2 comes from the unparsable --min.
  const Outcome usage = pondrix(folder, on(sim, {"weigh", "--min", "heavy"}));
  EXPECT_EQ(usage.exitCode, 2);
  expectOneSentenceFailure(usage, "--min must be a weight of 0 or more");
}

}  // namespace
}  // namespace pondrix::cli::test
