// A client's write reaches the simulation through exactly five kinds of entry, under each
// one's condition, and is then republished with the value the simulation holds. Writes
// of the wrong type, or of counts the simulation cannot hold, change nothing.

#include <cmath>
#include <limits>

#include <halsim/AnalogInData.h>
#include <halsim/DIOData.h>
#include <halsim/EncoderData.h>
#include <halsim/PWMData.h>
#include <halsim/RoboRioData.h>

#include <gtest/gtest.h>

#include "PublishCases.h"

using testsupport::Bool;
using testsupport::Double;
using testsupport::String;
using testsupport::ValueAt;
using testsupport::WriteAsClient;

// Both levels are written in turn because the channel starts at 0: the write of true has to move
// it from 0 to 1 and the write of false back to 0. A single write of false would pass even if no
// client value ever arrived.
TEST(DioWriteBack, InputChannelTakesTheClientsLevel) {
  HALSIM_SetDIOIsInput(3, 1);
  HALSIM_SetDIOValue(3, 0);
  ASSERT_TRUE(WriteAsClient("sim/DIO/DIO3/value", Bool(true)));
  EXPECT_EQ(HALSIM_GetDIOValue(3), 1);
  EXPECT_EQ(*ValueAt("sim/DIO/DIO3/value"), *Bool(true));
  ASSERT_TRUE(WriteAsClient("sim/DIO/DIO3/value", Bool(false)));
  EXPECT_EQ(HALSIM_GetDIOValue(3), 0);
  EXPECT_EQ(*ValueAt("sim/DIO/DIO3/value"), *Bool(false));
}

TEST(DioWriteBack, OutputChannelKeepsItsLevelAndShowsItAgainAtOnce) {
  HALSIM_SetDIOIsInput(4, 0);
  HALSIM_SetDIOValue(4, 0);
  // The simulated direction decides: "input?" is the simulation's, no client's to write.
  ASSERT_FALSE(WriteAsClient("sim/DIO/DIO4/input?", Bool(true)));
  // True is the opposite of the held level, so a level wrongly taken would show in the getter and
  // a write left standing would show in the entry. The table accepts this write, unlike the one to
  // "input?", and the level is dropped only afterwards.
  ASSERT_TRUE(WriteAsClient("sim/DIO/DIO4/value", Bool(true)));
  EXPECT_EQ(HALSIM_GetDIOValue(4), 0);
  EXPECT_EQ(HALSIM_GetDIOIsInput(4), 0);
  // The dropped write republished the channel: the entries show the simulation again.
  EXPECT_EQ(*ValueAt("sim/DIO/DIO4/value"), *Bool(false));
  EXPECT_EQ(*ValueAt("sim/DIO/DIO4/input?"), *Bool(false));
}

// The same write is made before and after the direction changes, so the direction has to be looked
// up at each write; one remembered from start-up or from the first write would drop the second one
// too.
TEST(DioWriteBack, ChannelTurnedIntoAnInputLaterAcceptsWrites) {
  HALSIM_SetDIOIsInput(5, 0);
  HALSIM_SetDIOValue(5, 0);
  ASSERT_TRUE(WriteAsClient("sim/DIO/DIO5/value", Bool(true)));
  EXPECT_EQ(HALSIM_GetDIOValue(5), 0);
  HALSIM_SetDIOIsInput(5, 1);
  ASSERT_TRUE(WriteAsClient("sim/DIO/DIO5/value", Bool(true)));
  EXPECT_EQ(HALSIM_GetDIOValue(5), 1);
}

TEST(AnalogInWriteBack, VoltagePassesUnchangedWhateverTheChannelsState) {
  HALSIM_SetAnalogInInitialized(1, 0);
  // Each voltage differs from the one before, so every pass needs its own write to get through.
  // The exact comparison holds because the number is handed on without scaling, rounding or
  // clamping, negative values included.
  for (double volts : {3.3, -20.0, 0.0, 5.0}) {
    ASSERT_TRUE(WriteAsClient("sim/AI/AI1/voltage", Double(volts)));
    EXPECT_EQ(HALSIM_GetAnalogInVoltage(1), volts);
    EXPECT_EQ(*ValueAt("sim/AI/AI1/voltage"), *Double(volts));
  }
}

TEST(EncoderWriteBack, CountIsTruncatedTowardZero) {
  const struct {
    double written;
    // The count after dropping the fraction. 2147483647.9 lies above the largest int32_t but still
    // truncates to 2147483647, so a range check that compared the written number with that maximum
    // would wrongly drop it.
    int32_t count;
  } cases[] = {{12.75, 12},
               {-3.9, -3},
               {40.0, 40},
               {-0.5, 0},
               {2147483647.9, 2147483647},
               {-2147483648.0, -2147483648}};
  for (const auto& c : cases) {
    // 99 is none of the expected counts, so a write that never arrived cannot pass for a correct
    // one.
    HALSIM_SetEncoderCount(0, 99);
    ASSERT_TRUE(WriteAsClient("sim/Encoder/Encoder0/count", Double(c.written)));
    EXPECT_EQ(HALSIM_GetEncoderCount(0), c.count) << "written " << c.written;
    EXPECT_EQ(*ValueAt("sim/Encoder/Encoder0/count"), *Double(c.count));
  }
}

TEST(EncoderWriteBack, CountTheSimulationCannotHoldChangesNothing) {
  // Besides NaN and the infinities, the list holds the first whole numbers beyond either end of
  // int32_t, both exact as doubles. Converting any of these to int32_t is undefined behaviour in
  // C++, so the range has to be checked before the cast.
  const double unusable[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             2147483648.0,
                             -2147483649.0,
                             1e300};
  for (double written : unusable) {
    HALSIM_SetEncoderCount(0, 7);
    // The write itself succeeds, since the value has the entry's type; its size is judged only
    // later, on the way to the simulation.
    ASSERT_TRUE(WriteAsClient("sim/Encoder/Encoder0/count", Double(written)));
    EXPECT_EQ(HALSIM_GetEncoderCount(0), 7) << "written " << written;
    // The dropped count does not stay in the entry: the channel was republished.
    EXPECT_EQ(*ValueAt("sim/Encoder/Encoder0/count"), *Double(7)) << "written " << written;
  }
}

TEST(EncoderWriteBack, CountThatTruncatesToTheHeldCountShowsTheHeldCountAgain) {
  // The simulation does not change, so no change callback republishes the channel; the
  // write-back does.
  const struct {
    // The count already held, equal to the truncated write: 12.75 gives 12, -0.5 gives 0 and -3.9
    // gives -3.
    int32_t held;
    double written;
  } cases[] = {{12, 12.75}, {0, -0.5}, {-3, -3.9}};
  for (const auto& c : cases) {
    HALSIM_SetEncoderCount(1, c.held);
    ASSERT_TRUE(WriteAsClient("sim/Encoder/Encoder1/count", Double(c.written)));
    EXPECT_EQ(HALSIM_GetEncoderCount(1), c.held) << "written " << c.written;
    EXPECT_EQ(*ValueAt("sim/Encoder/Encoder1/count"), *Double(c.held)) << "written " << c.written;
  }
}

TEST(EncoderWriteBack, DirectionIsTakenWhetherOrNotInitialized) {
  // Direction writes have no condition like the DIO one, so they must pass on an uninitialized
  // encoder. Starting at 1, false and then true each make a real change.
  HALSIM_SetEncoderInitialized(0, 0);
  HALSIM_SetEncoderDirection(0, 1);
  ASSERT_TRUE(WriteAsClient("sim/Encoder/Encoder0/direction", Bool(false)));
  EXPECT_EQ(HALSIM_GetEncoderDirection(0), 0);
  ASSERT_TRUE(WriteAsClient("sim/Encoder/Encoder0/direction", Bool(true)));
  EXPECT_EQ(HALSIM_GetEncoderDirection(0), 1);
  EXPECT_EQ(*ValueAt("sim/Encoder/Encoder0/direction"), *Bool(true));
}

TEST(RoboRioWriteBack, ButtonPressReachesTheSimulation) {
  HALSIM_SetRoboRioFPGAButton(0, 0);
  ASSERT_TRUE(WriteAsClient("sim/RoboRIO/RoboRIO0/fpga_button?", Bool(true)));
  EXPECT_EQ(HALSIM_GetRoboRioFPGAButton(0), 1);
  EXPECT_EQ(*ValueAt("sim/RoboRIO/RoboRIO0/fpga_button?"), *Bool(true));
}

TEST(WriteBack, WrongTypedWritesAreRefusedAndChangeNothing) {
  // DIO 6 is made an input so that only the type can be the reason for refusal. The starting
  // values differ from what a lenient conversion of the writes below would give, such as 1 against
  // 0.0 or 1.5 against "3.3".
  HALSIM_SetDIOIsInput(6, 1);
  HALSIM_SetDIOValue(6, 1);
  HALSIM_SetAnalogInVoltage(2, 1.5);
  HALSIM_SetEncoderCount(2, 5);
  HALSIM_SetEncoderDirection(2, 1);
  HALSIM_SetRoboRioFPGAButton(0, 1);
  const struct {
    const char* path;
    std::shared_ptr<ostrel::Value> value;
  } writes[] = {
      {"sim/DIO/DIO6/value", Double(0.0)},
      {"sim/DIO/DIO6/value", String("false")},
      {"sim/AI/AI2/voltage", Bool(false)},
      {"sim/AI/AI2/voltage", String("3.3")},
      {"sim/Encoder/Encoder2/count", Bool(false)},
      {"sim/Encoder/Encoder2/direction", Double(0)},
      {"sim/RoboRIO/RoboRIO0/fpga_button?", Double(0.0)},
  };
  for (const auto& w : writes) {
    const auto before = ValueAt(w.path);
    EXPECT_FALSE(WriteAsClient(w.path, w.value)) << w.path;
    EXPECT_EQ(*ValueAt(w.path), *before) << w.path;
  }
  EXPECT_EQ(HALSIM_GetDIOValue(6), 1);
  EXPECT_EQ(HALSIM_GetAnalogInVoltage(2), 1.5);
  EXPECT_EQ(HALSIM_GetEncoderCount(2), 5);
  EXPECT_EQ(HALSIM_GetEncoderDirection(2), 1);
  EXPECT_EQ(HALSIM_GetRoboRioFPGAButton(0), 1);
}

namespace {
// Kept at namespace scope because the callback is registered with a null context pointer and has
// nowhere else to count; the test resets it before use.
int pwmCallbacks = 0;
void CountPwmCallback(const char*, void*, const HAL_Value*) { ++pwmCallbacks; }
}  // namespace

// An entry the simulation owns and does not take is refused at once, so that the table never
// shows a value the simulation does not hold, not even until the device's next publication
// (which, for a still output, never comes).
TEST(WriteBack, OutputEntryWriteIsRefusedReachesNoSetterAndLeavesTheSimulatedValue) {
  pwmCallbacks = 0;
  // Set before the callback is registered, so that this change is not counted.
  HALSIM_SetPWMSpeed(0, 0.25);
  HALSIM_RegisterPWMAllCallbacks(0, CountPwmCallback, nullptr, 0);
  const struct {
    const char* path;
    std::shared_ptr<ostrel::Value> value;
  } outputs[] = {
      {"sim/PWM/PWM0/speed", Double(0.5)},
      {"sim/PWM/PWM0/zero_latch?", Bool(true)},
      {"sim/AI/AI0/accum/value", Double(3)},
      {"sim/Encoder/Encoder0/period", Double(0.5)},
      {"sim/RoboRIO/RoboRIO0/vin_voltage", Double(3)},
      {"sim/RoboRIO/RoboRIO0/6V/faults", Double(1)},
      {"sim/DriverStation/enabled?", Bool(true)},
  };
  for (const auto& o : outputs) {
    const std::shared_ptr<ostrel::Value> before = ValueAt(o.path);
    // Stops the test here if the entry was never published, since the comparison below
    // dereferences the earlier value.
    ASSERT_TRUE(before) << o.path;
    EXPECT_FALSE(WriteAsClient(o.path, o.value)) << o.path;
    EXPECT_EQ(*ValueAt(o.path), *before) << o.path;
  }
  // Catches a setter call that was undone later, for example 0.25 to 0.5 and back, which the speed
  // check alone would miss.
  EXPECT_EQ(pwmCallbacks, 0);
  EXPECT_EQ(HALSIM_GetPWMSpeed(0), 0.25);
  EXPECT_EQ(*ValueAt("sim/PWM/PWM0/speed"), *Double(0.25));
  // Cancelled with the same function and pointer it was registered with; left in place, it would
  // go on counting PWM 0 changes made by later tests in the process.
  HALSIM_CancelPWMAllCallbacks(0, CountPwmCallback, nullptr);
}
