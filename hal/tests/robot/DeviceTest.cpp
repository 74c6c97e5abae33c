// What the robot API's devices write into the simulation and read from it: each marks its
// channel initialised as a robot's start-up does, keeps its values in range, and leaves
// its channel as an unconfigured controller reports it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CallbackRecorder.h"
#include "halsim/AnalogInData.h"
#include "halsim/AnalogOutData.h"
#include "halsim/DIOData.h"
#include "halsim/DigitalPWMData.h"
#include "halsim/DriverStationData.h"
#include "halsim/EncoderData.h"
#include "halsim/PWMData.h"
#include "halsim/RelayData.h"
#include "halsim/RoboRioData.h"
#include "halsim/robot/AnalogInput.h"
#include "halsim/robot/AnalogOutput.h"
#include "halsim/robot/Controller.h"
#include "halsim/robot/DigitalInput.h"
#include "halsim/robot/DigitalOutput.h"
#include "halsim/robot/DigitalPwm.h"
#include "halsim/robot/DriverStation.h"
#include "halsim/robot/Encoder.h"
#include "halsim/robot/PwmMotor.h"
#include "halsim/robot/Relay.h"
#include "halsim/robot/World.h"

namespace halsim_test {
namespace {

using namespace halsim::robot;

// Drives the robot's side and the world's side of the simulation against each other: a device from
// halsim::robot writes or reads a channel, and a world object or a HALSIM function on the same
// channel shows whether the two agree. Most tests are tables whose rows run in order on shared
// devices, so a row can depend on the value left by the one before it. Device lifetimes are set by
// scopes, since a channel is claimed by construction and released by destruction.
class DeviceTest : public SimulationTest {};

// Given to setters and to the accumulator because comparisons with it are false, so a clamp made
// of plain less-than and greater-than tests could let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A row pairs a maker with a probe, and the probe must read false, then true, then false again as
// the device comes and goes. The devices are held as shared_ptr<void>, which still runs the
// destructor of the real type.
TEST_F(DeviceTest, EachDeviceMarksItsChannelInitialisedWhileItLives) {
  const struct {
    const char* what;
    std::function<std::shared_ptr<void>()> make;
    std::function<bool()> initialised;
  } cases[] = {
      {"PWM motor", [] { return std::make_shared<PwmMotor>(2); },
       [] { return HALSIM_GetPWMInitialized(2) != 0; }},
      {"digital PWM", [] { return std::make_shared<DigitalPwm>(1); },
       [] { return HALSIM_GetDigitalPWMInitialized(1) != 0; }},
      {"digital input", [] { return std::make_shared<DigitalInput>(4); },
       [] { return HALSIM_GetDIOInitialized(4) != 0 && HALSIM_GetDIOIsInput(4) != 0; }},
      {"digital output", [] { return std::make_shared<DigitalOutput>(4); },
       [] { return HALSIM_GetDIOInitialized(4) != 0 && HALSIM_GetDIOIsInput(4) == 0; }},
      {"analog input", [] { return std::make_shared<AnalogInput>(3); },
       [] {
         // The constructor must also write its default averaging, so the mark alone does not
         // satisfy this row.
         return HALSIM_GetAnalogInInitialized(3) != 0 &&
                HALSIM_GetAnalogInAverageBits(3) == AnalogInput::kDefaultAverageBits;
       }},
      {"analog output", [] { return std::make_shared<AnalogOutput>(1); },
       [] { return HALSIM_GetAnalogOutInitialized(1) != 0; }},
      {"encoder", [] { return std::make_shared<Encoder>(5); },
       [] {
         // As with the analog input, a default setting is checked with the mark: the maximum
         // period must arrive in the simulation unchanged.
         return HALSIM_GetEncoderInitialized(5) != 0 &&
                HALSIM_GetEncoderMaxPeriod(5) == Encoder::kDefaultMaxPeriod;
       }},
      {"relay, both sides", [] { return std::make_shared<Relay>(2); },
       [] {
         return HALSIM_GetRelayInitializedForward(2) != 0 &&
                HALSIM_GetRelayInitializedReverse(2) != 0;
       }},
      {"relay, forward only", [] { return std::make_shared<Relay>(2, Relay::Sides::kForwardOnly); },
       [] {
         // The side left out must stay unmarked, which separates this row from the one for both
         // sides on the same channel.
         return HALSIM_GetRelayInitializedForward(2) != 0 &&
                HALSIM_GetRelayInitializedReverse(2) == 0;
       }},
  };
  for (const auto& c : cases) {
    // Stops the test if the probe is already true, since a true reading afterwards would then
    // prove nothing about the constructor.
    ASSERT_FALSE(c.initialised()) << c.what << " before";
    {
      // The inner scope ends the device's life. DIO 4 and relay 2 are each used by two rows, and
      // the second claim would be refused if the first device were still alive.
      const auto device = c.make();
      EXPECT_TRUE(c.initialised()) << c.what;
    }
    EXPECT_FALSE(c.initialised()) << c.what << " after";
  }
}

// Speed, position and raw value are three views of one pulse: raw is 1500 + 500 * speed, and
// position is (speed + 1) / 2. Raw 1600 therefore gives speed 100 / 500 = 0.2 and position 1.2 / 2
// = 0.6. Input out of range is held at the nearest end, and a speed that is no number means rest.
TEST_F(DeviceTest, AMotorKeepsSpeedPositionAndRawAsOnePulse) {
  PwmMotor motor{0};
  EXPECT_EQ(HALSIM_GetPWMRawValue(0), 1500) << "a new motor is at rest";
  // The rows share one motor and their order matters. The NaN row follows one that leaves the
  // motor at full speed, so a setter that merely ignored NaN would still read 1.0 and fail; stop
  // also follows full speed.
  const struct {
    const char* what;
    std::function<void()> set;
    double speed, position;
    int raw;
  } cases[] = {
      {"speed 0.5", [&] { motor.Set(0.5); }, 0.5, 0.75, 1750},
      {"speed beyond full", [&] { motor.Set(3.0); }, 1.0, 1.0, 2000},
      {"speed no number", [&] { motor.Set(kNaN); }, 0.0, 0.5, 1500},
      {"full reverse", [&] { motor.Set(-1.0); }, -1.0, 0.0, 1000},
      {"position 0.25", [&] { motor.SetPosition(0.25); }, -0.5, 0.25, 1250},
      {"position below 0", [&] { motor.SetPosition(-2.0); }, -1.0, 0.0, 1000},
      {"raw 1600", [&] { motor.SetRaw(1600); }, 0.2, 0.6, 1600},
      {"raw beyond the pulse", [&] { motor.SetRaw(99999); }, 1.0, 1.0, 2000},
      {"stop", [&] { motor.StopMotor(); }, 0.0, 0.5, 1500},
  };
  for (const auto& c : cases) {
    c.set();
    // All the views are read after whichever setter the row used, so a setter that updated just
    // its own view would be caught.
    EXPECT_DOUBLE_EQ(motor.Get(), c.speed) << c.what;
    EXPECT_DOUBLE_EQ(HALSIM_GetPWMSpeed(0), c.speed) << c.what;
    EXPECT_DOUBLE_EQ(motor.GetPosition(), c.position) << c.what;
    EXPECT_EQ(motor.GetRaw(), c.raw) << c.what;
    EXPECT_DOUBLE_EQ(world::PwmOutput{0}.GetSpeed(), c.speed) << c.what;
  }
}

// The requested state is cut down to the sides in use. kOn asks for both sides, so a kForwardOnly
// relay gives forward alone; kReverse on that relay leaves both off and is no error.
TEST_F(DeviceTest, ARelayDrivesOnlyTheSidesItUses) {
  const struct {
    Relay::Sides sides;
    Relay::State set;
    bool forward, reverse;
  } cases[] = {
      {Relay::Sides::kBoth, Relay::State::kForward, true, false},
      {Relay::Sides::kBoth, Relay::State::kReverse, false, true},
      {Relay::Sides::kBoth, Relay::State::kOn, true, true},
      {Relay::Sides::kBoth, Relay::State::kOff, false, false},
      {Relay::Sides::kForwardOnly, Relay::State::kOn, true, false},
      {Relay::Sides::kForwardOnly, Relay::State::kReverse, false, false},
      {Relay::Sides::kReverseOnly, Relay::State::kOn, false, true},
      {Relay::Sides::kReverseOnly, Relay::State::kForward, false, false},
  };
  for (const auto& c : cases) {
    // Made anew for each row, because the sides are fixed at construction and channel 3 must be
    // released before the next row can claim it.
    Relay relay{3, c.sides};
    relay.Set(c.set);
    const auto row = ::testing::Message() << "sides " << static_cast<int>(c.sides) << ", state "
                                          << static_cast<int>(c.set);
    EXPECT_EQ(HALSIM_GetRelayForward(3) != 0, c.forward) << row;
    EXPECT_EQ(HALSIM_GetRelayReverse(3) != 0, c.reverse) << row;
    // The robot's own reading must match what the world sees driven, also in the rows where the
    // state asked for was cut down.
    EXPECT_EQ(relay.Get(), world::RelayOutput{3}.Get()) << row;
  }
  EXPECT_EQ(HALSIM_GetRelayForward(3), 0) << "a destroyed relay is off";
}

// The same number goes to both outputs, whose ranges differ: volts are held to 0 to 5 and duty to
// 0 to 1. So 2.5 passes as a voltage but becomes a duty of 1.0. NaN gives 0 on both, and its row
// follows 7.0 so that a value left over from before would show.
TEST_F(DeviceTest, OutputsClampWhatTheyAreGiven) {
  AnalogOutput output{0};
  DigitalPwm generator{0};
  const struct {
    double given, volts, duty;
  } cases[] = {
      {2.5, 2.5, 1.0}, {-1.0, 0.0, 0.0}, {7.0, 5.0, 1.0}, {kNaN, 0.0, 0.0}, {0.3, 0.3, 0.3}};
  for (const auto& c : cases) {
    output.SetVoltage(c.given);
    generator.SetDutyCycle(c.given);
    EXPECT_DOUBLE_EQ(world::AnalogOutput{0}.GetVoltage(), c.volts) << c.given;
    EXPECT_DOUBLE_EQ(world::DigitalPwm{0}.GetDutyCycle(), c.duty) << c.given;
  }
  generator.SetPin(10);
  EXPECT_EQ(HALSIM_GetDigitalPWMPin(0), 10);
}

// The world's Set tells by its result whether the write was taken: true on a line the robot reads,
// false on one the robot drives.
TEST_F(DeviceTest, LinesAndAnalogInputsReadWhatTheWorldSets) {
  DigitalInput limit{0};
  DigitalOutput lamp{1};
  AnalogInput potentiometer{0};
  world::DigitalLine limitLine{0};
  world::DigitalLine lampLine{1};
  EXPECT_TRUE(limitLine.Set(true));
  EXPECT_TRUE(limit.Get());
  // The world cannot drive the robot's output.
  EXPECT_FALSE(lampLine.Set(true));
  // The refused write must leave the line low, not just report false.
  EXPECT_FALSE(lamp.Get());
  lamp.Set(true);
  EXPECT_TRUE(lampLine.Get());
  world::AnalogInput{0}.SetVoltage(3.3);
  EXPECT_DOUBLE_EQ(potentiometer.GetVoltage(), 3.3);
  // The average follows a single write at once; it does not wait for further samples.
  EXPECT_DOUBLE_EQ(potentiometer.GetAverageVoltage(), 3.3);
  // A setting beyond the range is held at its limit and not refused: 40 is asked for and 12 is
  // kept.
  potentiometer.SetAverageBits(40);
  EXPECT_EQ(potentiometer.GetAverageBits(), 12);
}

// Distance is count times distance per pulse, 250 * 0.01 = 2.5. Rate is distance per pulse over
// period, 0.01 / 0.002 = 5, and takes a minus sign because the direction is false.
TEST_F(DeviceTest, AnEncoderScalesTheWorldsPulses) {
  Encoder encoder{1};
  encoder.SetDistancePerPulse(0.01);
  world::Encoder pulses{1};
  EXPECT_TRUE(encoder.GetStopped()) << "no pulse yet";
  // Before the first pulse there is no period to divide by, and the rate has to be exactly 0.
  EXPECT_EQ(encoder.GetRate(), 0.0);
  pulses.AddCount(250);
  pulses.SetPeriod(0.002);
  pulses.SetDirection(false);
  EXPECT_EQ(encoder.GetCount(), 250);
  EXPECT_DOUBLE_EQ(encoder.GetDistance(), 2.5);
  EXPECT_FALSE(encoder.GetStopped());
  EXPECT_DOUBLE_EQ(encoder.GetRate(), -5.0);
  // Longer than the default maximum period that the constructor set, so the encoder counts as
  // stopped and its rate is 0 instead of about 0.017.
  pulses.SetPeriod(0.6);
  EXPECT_TRUE(encoder.GetStopped()) << "slower than the maximum period";
  EXPECT_EQ(encoder.GetRate(), 0.0);
  encoder.SetReverseDirection(true);
  EXPECT_TRUE(pulses.IsReversed());
  encoder.Reset();
  EXPECT_EQ(HALSIM_GetEncoderCount(1), 0);
  // Reset clears the count and also raises this flag, which stays up here because no robot loop is
  // running; RobotLoopTest shows it going down.
  EXPECT_EQ(HALSIM_GetEncoderReset(1), 1);
}

// Whole pulses are taken towards zero and the rest is carried over. The sums run 0.4, 0.8, then
// 1.2, which counts 1 and leaves 0.2; -0.5 makes -0.3, which counts 0 where rounding down would
// give -1; -0.9 makes -1.2, counting -1 and leaving -0.2; 2.5 makes 2.3, counting 2.
TEST_F(DeviceTest, PulseAccumulatorCountsWholePulsesAndKeepsTheRest) {
  world::PulseAccumulator pulses;
  // The last two rows are the edge cases. NaN counts nothing and must not spoil the remainder, or
  // the next step could not count. 1e300 does not fit an int, and converting it directly would be
  // undefined behaviour, so the result is held at the largest int.
  const struct {
    double moved;
    int counted;
  } steps[] = {{0.4, 0},   {0.4, 0}, {0.4, 1},  {-0.5, 0},
               {-0.9, -1}, {2.5, 2}, {kNaN, 0}, {1e300, std::numeric_limits<int>::max()}};
  int step = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(pulses.Take(s.moved), s.counted) << "step " << step++;
  }
}

// What counts is the change from released to pressed, not the state. Looking at the button before
// and after the client's writes would show it down both times, yet two presses happened in
// between.
TEST_F(DeviceTest, TheControllerCountsEveryPressOnceAndNoneHeldAtStart) {
  world::ControllerPower::SetUserButton(true);
  Controller controller;
  EXPECT_TRUE(controller.GetUserButton());
  EXPECT_EQ(controller.TakeUserButtonPresses(), 0u) << "held at start";
  // A release and a press from another thread, as a client's write reaches the simulation.
  std::thread client{[] {
    world::ControllerPower::SetUserButton(false);
    world::ControllerPower::SetUserButton(true);
    world::ControllerPower::SetUserButton(false);
    world::ControllerPower::SetUserButton(true);
  }};
  // Joining first makes sure that all four writes are done before the presses are counted.
  client.join();
  // Built while the button is down and after the client's two presses, so it must start from 0
  // like the first controller did.
  Controller later;
  EXPECT_EQ(controller.TakeUserButtonPresses(), 2u);
  EXPECT_EQ(controller.TakeUserButtonPresses(), 0u) << "taken";
  // The button is still down from the client's last write, so it has to be released before another
  // press can register.
  world::ControllerPower::SetUserButton(false);
  world::ControllerPower::SetUserButton(true);
  EXPECT_EQ(controller.TakeUserButtonPresses(), 1u) << "heard once though two controllers listen";
  // Each controller keeps its own count: taking the press from the first leaves it for the second.
  EXPECT_EQ(later.TakeUserButtonPresses(), 1u);
}

// Each rail is first read at its nominal value and only then changed. As the loop goes on, that
// first reading also shows that the writes to the rails before it did not spill over.
TEST_F(DeviceTest, TheControllerReadsItsPowerRails) {
  Controller controller;
  EXPECT_DOUBLE_EQ(controller.GetBatteryVoltage(), 12.0) << "a charged battery";
  const struct {
    Rail rail;
    double nominal;
  } rails[] = {{Rail::k6V, 6.0}, {Rail::k5V, 5.0}, {Rail::k3V3, 3.3}};
  for (const auto& r : rails) {
    EXPECT_DOUBLE_EQ(controller.GetRailVoltage(r.rail), r.nominal);
    EXPECT_TRUE(controller.GetRailEnabled(r.rail));
    world::ControllerPower::SetRailVoltage(r.rail, r.nominal - 0.1);
    world::ControllerPower::SetRailCurrent(r.rail, 0.25);
    world::ControllerPower::SetRailFaults(r.rail, 2);
    // Switching a rail off changes only the enabled flag here: the voltage, current and faults
    // written by the world are still expected below.
    controller.SetRailEnabled(r.rail, false);
    EXPECT_DOUBLE_EQ(controller.GetRailVoltage(r.rail), r.nominal - 0.1) << r.nominal;
    EXPECT_DOUBLE_EQ(controller.GetRailCurrent(r.rail), 0.25) << r.nominal;
    EXPECT_EQ(controller.GetRailFaults(r.rail), 2) << r.nominal;
    EXPECT_FALSE(controller.GetRailEnabled(r.rail)) << r.nominal;
  }
  world::ControllerPower::SetBatteryVoltage(11.2);
  world::ControllerPower::SetInputCurrent(30.0);
  EXPECT_DOUBLE_EQ(controller.GetBatteryVoltage(), 11.2);
  EXPECT_DOUBLE_EQ(controller.GetInputCurrent(), 30.0);
  // Reads the 5 V rail through the C function, to show that the world's write of 5.0 - 0.1 reached
  // the simulation's own data.
  EXPECT_DOUBLE_EQ(HALSIM_GetRoboRioUserVoltage5V(0), 4.9);
}

TEST_F(DeviceTest, TheDriverStationsModeAndStation) {
  const struct {
    const char* what;
    std::function<void()> set;
    Mode mode;
  } modes[] = {
      {"disabled", [] { world::DriverStation::SetMode(Mode::kDisabled); }, Mode::kDisabled},
      {"autonomous", [] { world::DriverStation::SetMode(Mode::kAutonomous); }, Mode::kAutonomous},
      {"teleop", [] { world::DriverStation::SetMode(Mode::kTeleop); }, Mode::kTeleop},
      {"test", [] { world::DriverStation::SetMode(Mode::kTest); }, Mode::kTest},
      {"e-stopped in teleop",
       [] {
         // The mode is chosen first and the stop comes after it, yet the robot must see kDisabled:
         // an emergency stop outranks the selected mode.
         world::DriverStation::SetMode(Mode::kTeleop);
         world::DriverStation::SetEStop(true);
       },
       Mode::kDisabled},
  };
  for (const auto& m : modes) {
    // Lifted before the row sets its mode, since a stop still in force would make any mode read as
    // disabled.
    world::DriverStation::SetEStop(false);
    m.set();
    EXPECT_EQ(DriverStation::CurrentMode(), m.mode) << m.what;
  }
  // Ids 0 to 2 are red and 3 to 5 blue, with stations numbered from 1: id 5 is blue, 5 - 3 + 1 =
  // 3. The ids just outside, -1 and 6, give an unknown alliance and station 0.
  const struct {
    int id;
    Alliance alliance;
    int station;
  } stations[] = {{0, Alliance::kRed, 1},  {2, Alliance::kRed, 3},     {3, Alliance::kBlue, 1},
                  {5, Alliance::kBlue, 3}, {6, Alliance::kUnknown, 0}, {-1, Alliance::kUnknown, 0}};
  for (const auto& s : stations) {
    world::DriverStation::SetStationId(s.id);
    EXPECT_EQ(DriverStation::GetAlliance(), s.alliance) << s.id;
    EXPECT_EQ(DriverStation::GetStation(), s.station) << s.id;
  }
  EXPECT_TRUE(world::DriverStation::SetStation(Alliance::kBlue, 2));
  EXPECT_EQ(HALSIM_GetDriverStationAllianceStationId(), 4);
  // By the same numbering red 4 would come out as id 3, which is blue 1. It is refused instead,
  // and the id stays at 4.
  EXPECT_FALSE(world::DriverStation::SetStation(Alliance::kRed, 4));
  EXPECT_EQ(HALSIM_GetDriverStationAllianceStationId(), 4);
}

// The voltage is written while nobody holds the channel, and claiming the channel keeps it. The
// reset must look for living devices before it clears anything, so after the throw the 4.0 is
// still there; once the scope has ended, the same call succeeds and the voltage returns to 0.
TEST_F(DeviceTest, TheSimulationIsResetOnlyWhileNoDeviceHoldsAChannel) {
  world::AnalogInput{0}.SetVoltage(4.0);
  {
    AnalogInput potentiometer{0};
    EXPECT_THROW(world::ResetSimulation(), std::logic_error);
    EXPECT_DOUBLE_EQ(potentiometer.GetVoltage(), 4.0) << "a refused reset changes nothing";
  }
  world::ResetSimulation();
  EXPECT_DOUBLE_EQ(world::AnalogInput{0}.GetVoltage(), 0.0);
}

}  // namespace
}  // namespace halsim_test
