// The two forms of the one JSON writer: the service's keeps the session's
// empty texts, monitor --json writes null for them and adds the time.
#include "client/reading_json.h"

#include <gtest/gtest.h>

namespace pondrix::client {
namespace {

TEST(ReadingJson, BeforeTheFirstLineTheServiceKeepsEmptyTextsAndTheMonitorWritesNull) {
  const Reading none;
  const nlohmann::json service = readingJson(none);
  const nlohmann::ordered_json monitor = monitorJson(none);
  for (const char* key : {"net_text", "tare_text", "unit"}) {
    EXPECT_EQ(service[key], "") << key;
    EXPECT_TRUE(monitor[key].is_null()) << key;
  }
  EXPECT_TRUE(service["net"].is_null());
  EXPECT_FALSE(service.contains("time"));
  EXPECT_TRUE(monitor.contains("time"));
  EXPECT_EQ(service["state"], "connecting");
}

TEST(ReadingJson, BothFormsCarryTheSameFieldsOfAWeight) {
  Reading reading;
  reading.state = ScaleState::Live;
  reading.hasWeight = true;
  reading.net = 12.5;
  reading.netText = "12.500";
  reading.tare = 1.25;
  reading.tareText = "1.250";
  reading.unit = "kg";
  reading.stable = true;
  reading.sequence = 7;
  reading.ageMs = 40;
  nlohmann::json monitor = nlohmann::json::parse(monitorJson(reading).dump());
  monitor.erase("time");
  EXPECT_EQ(monitor, readingJson(reading));
  EXPECT_EQ(monitor["net"], 12.5);
  EXPECT_EQ(monitor["state"], "live");

  reading.overRange = true;
  reading.netText = "--OL--";
  EXPECT_TRUE(readingJson(reading)["net"].is_null());
  EXPECT_EQ(readingJson(reading)["tare"], 1.25);

  // A garbled tare field: the library's 0 is no tare the scale sent.
  reading.tare = 0;
  reading.tareText = "";
  EXPECT_TRUE(readingJson(reading)["tare"].is_null());
  EXPECT_TRUE(monitorJson(reading)["tare"].is_null());
}

TEST(ReadingJson, SetFlagsAreNamedInTheJsonsOrder) {
  Reading reading;
  EXPECT_TRUE(setFlags(reading).empty());
  reading.overRange = true;
  reading.zero = true;
  reading.stable = true;
  const std::vector<const char*> set = setFlags(reading);
  const std::vector<std::string> names(set.begin(), set.end());
  EXPECT_EQ(names, (std::vector<std::string>{"zero", "stable", "over_range"}));
}

}  // namespace
}  // namespace pondrix::client
