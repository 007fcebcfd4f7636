/*
 * Checks the simulated scale's arithmetic, its stability rule and its refusals directly on the
 * model, without a process or a session. Time is an argument in seconds handed over with each
 * load, so settling is played through without waiting. Most tests put a load on a fresh model,
 * apply one operation and read the outcome back, and the refusal cases also check that nothing
 * changed. The last tests reach the model through the settings fields and the command handler.
 */
#include "sim/scale_model.h"

#include <gmock/gmock.h>

#include "sim/command_handler.h"
#include "sim/line_format.h"
#include "sim/scale_settings.h"

namespace pondrix::sim {
namespace {

constexpr double kSettled = 10.0;  // well past the settling time

// A scale with `load` on it since time 0, read at `seconds`.
ScaleModel scaleWith(double load, double seconds = kSettled, ScaleConfig config = {}) {
  ScaleModel model(config);
  // The first call starts the motion at time 0, the second repeats the load to move the time on.
  // Without the second the model would still stand at time 0, in motion.
  model.setLoad(load, 0.0);
  model.setLoad(load, seconds);
  return model;
}

// The limit is 2% of the capacity of 30, that is 0.6 to either side: 0.59 and -0.3 are accepted,
// 0.75 is not. A refused zero leaves the gross as it was.
TEST(ScaleModel, ZeroOnlyWhenStableAndNearZero) {
  const struct {
    const char* name;
    double load;
    double seconds;
    bool accepted;
  } cases[] = {
      {"stable, 1% of capacity", 0.3, kSettled, true},
      {"stable, just inside the zero range", 0.59, kSettled, true},
      {"stable, 2.5% of capacity", 0.75, kSettled, false},
      {"stable, below zero", -0.3, kSettled, true},
      {"in motion", 0.3, 0.1, false},
  };
  for (const auto& c : cases) {
    ScaleModel model = scaleWith(c.load, c.seconds);
    EXPECT_EQ(model.zero(), c.accepted) << c.name;
    EXPECT_DOUBLE_EQ(model.reading().gross, c.accepted ? 0.0 : c.load) << c.name;
  }
}

TEST(ScaleModel, ForceZeroWhateverTheLoad) {
  for (const double load : {0.3, 12.0, -5.0, 40.0}) {
    // At 0.1 s the load is still in motion, and 12, -5 and 40 are far outside the ordinary zero
    // range, so zero() would refuse them all.
    ScaleModel model = scaleWith(load, 0.1);
    model.forceZero();
    EXPECT_EQ(model.reading().gross, 0.0) << load;
    EXPECT_TRUE(model.reading().atZero) << load;
    // The forced zero becomes the new origin: 12 was zeroed, so 14 now reads 2.
    model.setLoad(load + 2.0, 0.2);
    EXPECT_DOUBLE_EQ(model.reading().gross, 2.0) << load;
  }
}

TEST(ScaleModel, TareTakesTheCurrentGross) {
  ScaleModel model = scaleWith(5.0);
  ASSERT_TRUE(model.tare());
  Reading now = model.reading();
  EXPECT_EQ(now.tare, 5.0);
  EXPECT_EQ(now.net, 0.0);
  EXPECT_TRUE(now.tareActive);
  model.setLoad(7.5, kSettled + 1);
  EXPECT_EQ(model.reading().net, 2.5);
  // Taring the empty platform clears the tare.
  model.setLoad(0.0, kSettled + 2);
  // Accepted although there is nothing to tare, so success does not mean that a tare is in effect.
  ASSERT_TRUE(model.tare());
  EXPECT_FALSE(model.reading().tareActive);
}

TEST(ScaleModel, TareRefusedOutOfRangeOrBelowZero) {
  // The -0.1 shows that a settled load slightly below zero, which zero() would accept, is still no
  // tare.
  for (const double load : {40.0, -5.0, -0.1}) {
    ScaleModel model = scaleWith(load);
    EXPECT_FALSE(model.tare()) << load;
    EXPECT_FALSE(model.reading().tareActive) << load;
  }
}

TEST(ScaleModel, PresetTareWithinCapacityRoundedToADivision) {
  const struct {
    double value;
    bool accepted;
    double tare;
  } cases[] = {{2.5, true, 2.5},   {2.346, true, 2.35}, {0.0, true, 0.0},
               {30.0, true, 30.0}, {-1.0, false, 0.0},  {30.5, false, 0.0}};
  for (const auto& c : cases) {
    ScaleModel model = scaleWith(10.0);
    EXPECT_EQ(model.presetTare(c.value), c.accepted) << c.value;
    EXPECT_DOUBLE_EQ(model.reading().tare, c.tare) << c.value;
  }
}

TEST(ScaleModel, CalibrationScalesTheSpan) {
  ScaleModel model = scaleWith(10.0);
  // Calling a load of 10 by the name of 12 sets a factor of 1.2, so 5 then reads 6.
  ASSERT_TRUE(model.calibrate(12.0));
  EXPECT_DOUBLE_EQ(model.reading().gross, 12.0);
  model.setLoad(5.0, kSettled + 1);
  EXPECT_DOUBLE_EQ(model.reading().gross, 6.0);
}

TEST(ScaleModel, CalibrationRefusedWithoutALoadOrOutOfRange) {
  // The refusals cover a load that gives no positive span, a target of zero or less, and a target
  // above the capacity of 30.
  const struct {
    double load;
    double value;
  } cases[] = {{0.0, 5.0}, {-1.0, 5.0}, {10.0, 0.0}, {10.0, -3.0}, {10.0, 31.0}};
  for (const auto& c : cases) {
    ScaleModel model = scaleWith(c.load);
    EXPECT_FALSE(model.calibrate(c.value)) << c.load << " " << c.value;
    EXPECT_DOUBLE_EQ(model.reading().gross, c.load);
  }
}

TEST(ScaleModel, ZeroPointBecomesTheCalibratedZero) {
  ScaleModel model = scaleWith(3.0);
  model.setZeroPoint();
  EXPECT_EQ(model.reading().gross, 0.0);
  model.setLoad(5.0, kSettled + 1);
  EXPECT_DOUBLE_EQ(model.reading().gross, 2.0);
  // Calibration counts from the new zero point.
  ASSERT_TRUE(model.calibrate(4.0));
  model.setLoad(4.0, kSettled + 2);
  // The load of 5 stood 2 above the zero point and was calibrated to 4, a factor of 2. A load of 4
  // stands 1 above it and so reads 2.
  EXPECT_DOUBLE_EQ(model.reading().gross, 2.0);
}

TEST(ScaleModel, StatusCharacters) {
  ScaleConfig tared;
  tared.tare = 1.0;
  // The three places show Z at zero, G for gross or N for net, and S, M, U or O for the state. A
  // quarter division is 0.0025, so 0.002 counts as zero and 0.004 does not. Nine divisions are
  // 0.09, so 30.08 is still in range and 30.1 is over.
  const struct {
    const char* name;
    double load;
    double seconds;
    ScaleConfig config;
    const char* status;
  } cases[] = {
      {"empty and settled", 0.0, kSettled, {}, "Z G S"},
      {"within a quarter division of zero", 0.002, kSettled, {}, "Z G S"},
      {"off zero", 0.004, kSettled, {}, "  G S"},
      {"loaded, moving", 5.0, 0.2, {}, "  G M"},
      {"tare in effect", 5.0, kSettled, tared, "  N S"},
      {"under range", -0.7, kSettled, {}, "  G U"},
      {"over range, beyond nine divisions", 30.1, kSettled, {}, "  G O"},
      {"less than nine divisions over capacity", 30.08, kSettled, {}, "  G S"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(statusText(scaleWith(c.load, c.seconds, c.config).reading()), c.status) << c.name;
}

TEST(ScaleModel, SettlesHalfASecondAfterAChange) {
  ScaleModel model(ScaleConfig{});
  model.setLoad(5.0, 0.0);
  model.setLoad(5.0, 0.4);
  EXPECT_FALSE(model.reading().stable);
  // The change of 0.004 is less than half a division, 0.005, so the half second is not started
  // afresh.
  model.setLoad(5.004, 0.6);  // within half a division: still settling from 0.0
  EXPECT_TRUE(model.reading().stable);
  model.setLoad(6.0, 0.7);
  EXPECT_FALSE(model.reading().stable);
  model.setLoad(6.0, 1.3);
  EXPECT_TRUE(model.reading().stable);
}

TEST(ScaleModel, ConfigurationMustFitTheFields) {
  // The values are unit, decimals, capacity and tare. The capacity may fill seven characters when
  // written out: 99.9999 does, while 100.0000 needs eight. Units have one or two letters, decimals
  // end at 4, and the tare lies between 0 and the capacity.
  const struct {
    ScaleConfig config;
    bool valid;
  } cases[] = {
      {{"kg", 2, 30.0, 0.0}, true},     {{"kg", 4, 99.9999, 0.0}, true}, {{"kg", 4, 100.0, 0.0}, false},
      {{"g", 0, 9999999.0, 0.0}, true}, {{"kg", 5, 30.0, 0.0}, false},   {{"kg", -1, 30.0, 0.0}, false},
      {{"kg", 2, 0.0, 0.0}, false},     {{"", 2, 30.0, 0.0}, false},     {{"kgs", 2, 30.0, 0.0}, false},
      {{"kg", 2, 30.0, 31.0}, false},   {{"kg", 2, 30.0, -1.0}, false},
  };
  for (const auto& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(ScaleModel{c.config}) << c.config.decimals << " " << c.config.capacity;
    } else {
      EXPECT_THROW(ScaleModel{c.config}, std::invalid_argument)
          << c.config.decimals << " " << c.config.capacity;
    }
  }
}

TEST(ScaleSettings, DecimalsAndCapacityLiveInFieldsOneAndThree) {
  ScaleModel model = scaleWith(1.0);
  ScaleSettings settings;
  SettingsFields fields;  // empty fields keep their settings
  fields[ScaleSettings::kDecimalsField] = "3";
  fields[ScaleSettings::kCapacityField] = " 15.000";
  // A field without a meaning for the model is stored as given and must come back unchanged.
  fields[5] = "x";
  ASSERT_EQ(settings.apply(fields, model), std::nullopt);
  EXPECT_EQ(model.config().decimals, 3);
  EXPECT_EQ(model.config().capacity, 15.0);
  const SettingsFields now = settings.current(model);
  EXPECT_EQ(now[0], "3");
  // Written with the three decimals set in the same call and padded to seven characters.
  EXPECT_EQ(now[2], " 15.000");
  EXPECT_EQ(now[5], "x");
  EXPECT_EQ(now[4], "5");
}

TEST(ScaleSettings, RejectedFieldsChangeNothing) {
  const struct {
    std::size_t field;
    const char* value;
  } cases[] = {{0, "5"}, {0, "a"}, {2, "abc"}, {2, "-3"}, {2, "10000.0"}};
  for (const auto& c : cases) {
    ScaleModel model = scaleWith(1.0);
    ScaleSettings settings;
    const SettingsFields before = settings.current(model);
    SettingsFields fields;
    fields[c.field] = c.value;
    // A good value goes along with each bad one. If fields were applied one by one, the q could
    // remain after the refusal, and the comparison with the earlier settings would show it.
    fields[4] = "q";
    EXPECT_NE(settings.apply(fields, model), std::nullopt) << c.value;
    EXPECT_EQ(settings.current(model), before) << c.value;
  }
}

TEST(CommandHandler, RepliesAndRefusals) {
  ScaleModel model = scaleWith(2.0);
  CommandHandler handler(model, "7654321");
  Command identify;
  identify.kind = CommandKind::Identify;
  const Outcome id = handler.handle(identify);
  EXPECT_EQ(id.reply, "CNT:7654321\r\n");
  EXPECT_EQ(id.replyKind, "id");

  Command setAll;
  setAll.kind = CommandKind::SetAll;
  // The XOR of SETALL: is 0x39, and an odd number of # signs, 0x23 each, makes it 0x1A. The byte
  // 0x1B is therefore off by one bit, and the refusal must name both values.
  setAll.bytes = "SETALL:" + std::string(17, '#') + "\x1B" + "#\r\n";
  setAll.checkValid = false;
  const Outcome refused = handler.handle(setAll);
  EXPECT_FALSE(refused.accepted);
  EXPECT_EQ(refused.reason, "check byte 0x1B, expected 0x1A");

  EXPECT_FALSE(handler.handle(Command{}).accepted);
  EXPECT_THROW(CommandHandler(model, "12345a7"), std::invalid_argument);
}

}  // namespace
}  // namespace pondrix::sim
