// Claims of channels by the robot API's devices: each refusal names the channel and says
// why, and a device's destruction frees its channel for the next.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallbackRecorder.h"
#include "halsim/ChannelCounts.h"
#include "halsim/DIOData.h"
#include "halsim/PWMData.h"
#include "halsim/robot/AnalogInput.h"
#include "halsim/robot/AnalogOutput.h"
#include "halsim/robot/ChannelError.h"
#include "halsim/robot/DigitalInput.h"
#include "halsim/robot/DigitalOutput.h"
#include "halsim/robot/DigitalPwm.h"
#include "halsim/robot/Encoder.h"
#include "halsim/robot/PwmMotor.h"
#include "halsim/robot/Relay.h"

namespace halsim_test {
namespace {

using namespace halsim::robot;

// Checks that constructing a device claims a numbered channel or throws ChannelError, and that
// destroying it gives the channel back. One test walks a table: a row makes its preparatory
// claims, tries the one that must fail and compares the exception's text and fields, and the
// devices it held die with the row. The other tests read the simulation's C functions to see what
// a claim, a refusal or a destruction left behind. Channel counts belong to the simulation and not
// to a device, so the test that changes them puts the defaults back.
class ChannelClaimTest : public SimulationTest {};

// Devices held for the length of one row, whatever their type.
using Held = std::vector<std::shared_ptr<void>>;

// Prepares a claim without making it: the device is constructed when the returned function is
// called. So Make<PwmMotor>(3) in the table touches no channel, and a constructor that throws does
// so inside the test's try block and not while the table is being built.
template <typename Device, typename... Args>
std::function<void(Held&)> Make(Args... args) {
  // The arguments are captured by copy because the function outlives this call. The
  // shared_ptr<void> keeps the deleter made for Device, so emptying the vector runs the right
  // destructor though the type is gone. If the constructor throws, nothing is added to held.
  return [=](Held& held) { held.push_back(std::make_shared<Device>(args...)); };
}

// One row: the claims in before are made in order and stay alive while claim is tried. An empty
// before means that the channel number alone must cause the refusal.
struct RefusalCase {
  const char* what;
  std::vector<std::function<void(Held&)>> before;  // claims that succeed
  std::function<void(Held&)> claim;                // the claim refused
  DeviceFamily family;
  int channel;
  ClaimRefusal refusal;
  const char* message;
};

// Broken once by taking every second claim as "in use": the two rows of a line wanted both
// ways named the wrong reason.
TEST_F(ChannelClaimTest, EachRefusalNamesTheChannelAndTheReason) {
  // The rows past the last channel ask for the first number that is too high, so a limit wrong by
  // one would show: with channels 0 to 19, the row asks for 20. On a DIO line the reason depends
  // on who holds it: an output over an input is kOtherDirection, but an input over an input is
  // kInUse.
  const std::vector<RefusalCase> cases{
      {"a second motor on one PWM",
       {Make<PwmMotor>(3)},
       Make<PwmMotor>(3),
       DeviceFamily::kPwm,
       3,
       ClaimRefusal::kInUse,
       "PWM channel 3 is already in use by another device"},
      {"PWM past the last",
       {},
       Make<PwmMotor>(20),
       DeviceFamily::kPwm,
       20,
       ClaimRefusal::kOutOfRange,
       "PWM channel 20 is out of range: this controller has PWM "
       "channels 0 to 19"},
      {"a negative PWM",
       {},
       Make<PwmMotor>(-1),
       DeviceFamily::kPwm,
       -1,
       ClaimRefusal::kOutOfRange,
       "PWM channel -1 is out of range: this controller has PWM channels 0 to 19"},
      {"an output on an input line",
       {Make<DigitalInput>(0)},
       Make<DigitalOutput>(0),
       DeviceFamily::kDio,
       0,
       ClaimRefusal::kOtherDirection,
       "DIO channel 0 is already in use as an input: a line cannot be both an input and an "
       "output"},
      {"an input on an output line",
       {Make<DigitalOutput>(5)},
       Make<DigitalInput>(5),
       DeviceFamily::kDio,
       5,
       ClaimRefusal::kOtherDirection,
       "DIO channel 5 is already in use as an output: a line cannot be both an input and an "
       "output"},
      {"two inputs on one line",
       {Make<DigitalInput>(7)},
       Make<DigitalInput>(7),
       DeviceFamily::kDio,
       7,
       ClaimRefusal::kInUse,
       "DIO channel 7 is already in use by another device"},
      {"DIO past the last",
       {},
       Make<DigitalInput>(31),
       DeviceFamily::kDio,
       31,
       ClaimRefusal::kOutOfRange,
       "DIO channel 31 is out of range: this controller has DIO "
       "channels 0 to 30"},
      {"AI past the last",
       {},
       Make<AnalogInput>(8),
       DeviceFamily::kAnalogInput,
       8,
       ClaimRefusal::kOutOfRange,
       "AI channel 8 is out of range: this controller has AI channels "
       "0 to 7"},
      {"a second AI",
       {Make<AnalogInput>(0)},
       Make<AnalogInput>(0),
       DeviceFamily::kAnalogInput,
       0,
       ClaimRefusal::kInUse,
       "AI channel 0 is already in use by another device"},
      {"AO past the last",
       {},
       Make<AnalogOutput>(2),
       DeviceFamily::kAnalogOutput,
       2,
       ClaimRefusal::kOutOfRange,
       "AO channel 2 is out of range: this controller has AO channels "
       "0 to 1"},
      {"a second encoder",
       {Make<Encoder>(2)},
       Make<Encoder>(2),
       DeviceFamily::kEncoder,
       2,
       ClaimRefusal::kInUse,
       "Encoder channel 2 is already in use by another device"},
      {"encoder past the last",
       {},
       Make<Encoder>(8),
       DeviceFamily::kEncoder,
       8,
       ClaimRefusal::kOutOfRange,
       "Encoder channel 8 is out of range: this controller has "
       "Encoder channels 0 to 7"},
      {"a second relay, one side each",
       {Make<Relay>(1, Relay::Sides::kForwardOnly)},
       Make<Relay>(1, Relay::Sides::kReverseOnly),
       DeviceFamily::kRelay,
       1,
       ClaimRefusal::kInUse,
       "Relay channel 1 is already in use by another device"},
      {"relay past the last",
       {},
       Make<Relay>(4),
       DeviceFamily::kRelay,
       4,
       ClaimRefusal::kOutOfRange,
       "Relay channel 4 is out of range: this controller has Relay "
       "channels 0 to 3"},
      {"a second generator",
       {Make<DigitalPwm>(5)},
       Make<DigitalPwm>(5),
       DeviceFamily::kDigitalPwm,
       5,
       ClaimRefusal::kInUse,
       "dPWM channel 5 is already in use by another device"},
      {"generator past the last",
       {},
       Make<DigitalPwm>(6),
       DeviceFamily::kDigitalPwm,
       6,
       ClaimRefusal::kOutOfRange,
       "dPWM channel 6 is out of range: this controller has dPWM "
       "channels 0 to 5"},
  };
  for (const RefusalCase& c : cases) {
    // Declared inside the loop so that a row's devices are destroyed before the next row claims
    // anything.
    Held held;
    // These run outside the try block, so a preparatory claim that throws ends the test instead of
    // passing for the refusal the row expects.
    for (const auto& claim : c.before) claim(held);
    try {
      c.claim(held);
      // Reached only when the constructor returned. It records the failure without stopping, so
      // the remaining rows still run.
      ADD_FAILURE() << c.what << ": the claim was not refused";
    } catch (const ChannelError& e) {
      // The std::string makes this a comparison of text; two const char pointers would be compared
      // by address.
      EXPECT_EQ(std::string{e.what()}, c.message) << c.what;
      EXPECT_EQ(e.Family(), c.family) << c.what;
      EXPECT_EQ(e.Channel(), c.channel) << c.what;
      EXPECT_EQ(e.Refusal(), c.refusal) << c.what;
    }
  }
}

// With a count of 0, the usual wording would give a range from 0 to -1, so the message takes
// another form. The test starts from the default counts and alters one field, because the whole
// struct is handed over.
TEST_F(ChannelClaimTest, AFamilyWithNoChannelSaysSo) {
  HALSIM_ChannelCounts counts = HALSIM_GetDefaultChannelCounts();
  counts.analogOut = 0;
  // An assertion, because with the old count the claim below would succeed and the test would fail
  // for a misleading reason.
  ASSERT_TRUE(HALSIM_SetChannelCounts(&counts));
  try {
    AnalogOutput output{0};
    ADD_FAILURE() << "an analog output was claimed on a controller without any";
  } catch (const ChannelError& e) {
    EXPECT_STREQ(e.what(), "AO channel 0 is out of range: this controller has no AO channel");
  }
  // The refused output holds no channel at this point, and the defaults go back so that later
  // tests in the same process find analog outputs again.
  counts = HALSIM_GetDefaultChannelCounts();
  ASSERT_TRUE(HALSIM_SetChannelCounts(&counts));
}

TEST_F(ChannelClaimTest, ADestroyedDeviceFreesItsChannel) {
  {
    PwmMotor motor{4};
    EXPECT_EQ(HALSIM_GetPWMInitialized(4), 1);
  }
  EXPECT_EQ(HALSIM_GetPWMInitialized(4), 0);
  // The temporary motor dies at the end of the statement, so this shows only that the channel
  // could be claimed once more.
  EXPECT_NO_THROW(PwmMotor{4});
  // A line freed by its input may be an output next, and back.
  { DigitalInput input{6}; }
  {
    DigitalOutput output{6};
    EXPECT_EQ(HALSIM_GetDIOIsInput(6), 0);
  }
  // A line that nobody holds reports itself as an input, so the output's destructor has to turn
  // the direction back as well as release the claim.
  EXPECT_EQ(HALSIM_GetDIOIsInput(6), 1);
  EXPECT_NO_THROW(DigitalInput{6});
}

// The refusal has to come before the first write. A DigitalInput that set the direction and then
// found the line taken would leave 1 where the living output needs 0, so direction, value and
// initialised mark are read again after the throw. The value was set to true first so that a
// cleared line could be told from an untouched one.
TEST_F(ChannelClaimTest, ARefusedClaimChangesNothing) {
  DigitalOutput output{3};
  output.Set(true);
  EXPECT_THROW(DigitalInput{3}, ChannelError);
  EXPECT_EQ(HALSIM_GetDIOIsInput(3), 0);
  EXPECT_EQ(HALSIM_GetDIOValue(3), 1);
  EXPECT_EQ(HALSIM_GetDIOInitialized(3), 1);
}

}  // namespace
}  // namespace halsim_test
