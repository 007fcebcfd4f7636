// A protocol, framing and poll rate as a user types them: the library's
// names are taken and nothing else, and each mistake says what is valid.
#include "client/protocol_choice.h"

#include <gtest/gtest.h>

#include "pondrix_session.h"

namespace pondrix::client {
namespace {

// The order is part of the check, because the same sequence appears in the sentence shown to the
// user.
TEST(ProtocolChoice, TakesTheLibrarysNamesInItsOrder) {
  EXPECT_EQ(protocolNames(),
            (std::vector<std::string>{"pondrix", "sma", "nci", "8217", "mt-sics", "indicator", "ad"}));
  EXPECT_EQ(protocolNameList(), "pondrix, sma, nci, 8217, mt-sics, indicator or ad");
  // An empty optional means the name is accepted, so success reads as EXPECT_FALSE here and in the
  // tests below.
  for (const std::string& name : protocolNames()) EXPECT_FALSE(protocolProblem("--protocol", name)) << name;
  // Near misses show that matching is exact: a capital letter, a trailing blank or a missing
  // hyphen is enough to be refused.
  for (const char* other : {"", "Pondrix", "8217 ", "mtsics", "dialog06", "sics"}) {
    const std::optional<std::string> problem = protocolProblem("--protocol", other);
    ASSERT_TRUE(problem) << other;
    EXPECT_EQ(*problem, "--protocol '" + std::string(other) +
                            "' is not a protocol Pondrix speaks; give pondrix, sma, nci, 8217, mt-sics, "
                            "indicator or ad (pondrix protocols lists them with their settings).");
  }
}

TEST(ProtocolChoice, FramingIsDataBitsParityAndStopBits) {
  // Unlike protocol names, the parity letter may be in either case; framingText then gives it in
  // upper case.
  for (const char* good : {"8N1", "7E1", "7O1", "8E1", "8O2", "7n2", "7e1"})
    EXPECT_FALSE(framingProblem("--framing", good)) << good;
  EXPECT_EQ(framingText("7e1"), "7E1");
  // The bad texts cover a missing or extra character, data bits just outside 7 and 8, parities
  // other than N, E and O, stop bits 0 and 3, and valid characters in the wrong order.
  for (const char* bad : {"", "8N", "8N1 ", "6N1", "9N1", "8M1", "8S1", "8N0", "8N3", "N81", "8-N-1"}) {
    const std::optional<std::string> problem = framingProblem("--framing", bad);
    ASSERT_TRUE(problem) << bad;
    EXPECT_EQ(*problem, "--framing '" + std::string(bad) +
                            "' is not a framing; give data bits (7 or 8), parity (N, E or O) and stop bits "
                            "(1 or 2), such as 8N1, 7E1 or 7O1.");
  }
}

TEST(ProtocolChoice, APollStaysUnderTheStaleLimit) {
  // 1 and 999 are the two ends of the accepted range; 0 and 1000 below are their first refused
  // neighbours.
  for (long long good : {1LL, 50LL, 999LL}) EXPECT_FALSE(pollProblem("--poll-ms", good)) << good;
  for (long long bad : {0LL, -1LL, 1000LL, 100000LL}) {
    const std::optional<std::string> problem = pollProblem("--poll-ms", bad);
    ASSERT_TRUE(problem) << bad;
    EXPECT_EQ(*problem,
              "--poll-ms must be a whole number of milliseconds from 1 to 999 (shorter than the 1 s stale "
              "limit); leave it out for the protocol's own rate.");
  }
  // The default stale limit the rule keeps under.
  pondrix_options options;
  pondrix_options_init(&options);
  // The sentence above spells out 999 and 1 s, so a change of the library's default stale limit
  // fails here.
  EXPECT_EQ(options.stale_after_ms, kMaxPollMs + 1);
}

}  // namespace
}  // namespace pondrix::client
