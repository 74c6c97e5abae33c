/*
 * Builds the tables that the field tests walk: nine device families with their channel counts and
 * callback registration, and one row per field with its starting value, a different value, a
 * getter and a setter. The simulation functions take and return plain C types, so a pair of
 * conversion templates moves values in and out of HAL_Value, and two builder templates wrap each
 * getter and setter into lambdas of one signature. The type tag of a row's initial value decides
 * how its getter's result is tagged. Both tables are built on first use and stay constant
 * afterwards, so references and pointers into them remain valid while the tests run. Rows point at
 * the family constants defined here, while callers receive copies of those, so the two are matched
 * by name.
 */
#include "FieldCatalog.h"

#include "CallbackRecorder.h"
#include "halsim/AnalogInData.h"
#include "halsim/AnalogOutData.h"
#include "halsim/ChannelCounts.h"
#include "halsim/DIOData.h"
#include "halsim/DigitalPWMData.h"
#include "halsim/DriverStationData.h"
#include "halsim/EncoderData.h"
#include "halsim/PWMData.h"
#include "halsim/RelayData.h"
#include "halsim/RoboRioData.h"

namespace halsim_test {
namespace {

// The C value a HAL_Value of the field's type carries.
template <typename T>
T FromValue(const HAL_Value& v) {
  // The tag in the value, not T, selects the union member to read, because only the member that
  // was stored holds meaningful data. The cast then converts to the C type that the setter takes.
  switch (v.type) {
    case HAL_DOUBLE:
      // A row whose tag disagrees with the setter's type is converted here without an error: -0.75
      // for an int setter becomes 0, which the test then sees as a value that did not arrive.
      return static_cast<T>(v.data.v_double);
    case HAL_LONG:
      return static_cast<T>(v.data.v_long);
    case HAL_BOOLEAN:
      return static_cast<T>(v.data.v_boolean);
    case HAL_ENUM:
      // The explicit cast is needed when T is an enumeration, since C++ does not convert an
      // integer to one implicitly.
      return static_cast<T>(v.data.v_enum);
    case HAL_INT:
      return static_cast<T>(v.data.v_int);
    // An unassigned value carries no data, so it leaves the switch and yields a zero T. With each
    // type listed and no default label, a compiler can warn when a new type is added but not
    // handled here.
    case HAL_UNASSIGNED:
      break;
  }
  return T{};
}

// The reverse of FromValue. The tag comes from the catalogue row and not from T, so a getter's
// result is compared under the type that the row declares for its field. For example, 1500 read
// from RawValue is returned as Int(1500), because that row starts with Int(0).
template <typename T>
HAL_Value ToValue(HAL_Type type, T v) {
  switch (type) {
    case HAL_DOUBLE:
      return Double(static_cast<double>(v));
    case HAL_LONG:
      return Long(static_cast<int64_t>(v));
    case HAL_BOOLEAN:
      // Designated initialisers must follow the order in which the members are declared, so data
      // has to stay before type.
      return HAL_Value{.data = {.v_boolean = static_cast<HAL_Bool>(v)}, .type = HAL_BOOLEAN};
    case HAL_ENUM:
      return Enum(static_cast<int32_t>(v));
    case HAL_INT:
      return Int(static_cast<int32_t>(v));
    case HAL_UNASSIGNED:
      break;
  }
  return HAL_Value{};
}

// Makes a row for a field whose functions take a device index. The getter and setter are template
// arguments, so each row gets lambdas of its own that call them directly, and nothing but the type
// tag has to be captured. T is the getter's return type; decltype does not evaluate the call, so
// building the table reads no device.
template <auto Get, auto Set>
FieldInfo Indexed(const FamilyInfo& family, const char* name, HAL_Value initial,
                  HAL_Value changed) {
  using T = decltype(Get(0));
  // Only the tag is captured, and by value, because the lambda is stored in the table and outlives
  // this function's parameters.
  const HAL_Type type = initial.type;
  // The row keeps the address of the family, not a copy, so the argument must outlive the table.
  // The constants below do; a temporary would bind to the reference as well and leave the row with
  // a dangling pointer.
  return {&family,
          name,
          initial,
          changed,
          [type](int32_t index) { return ToValue(type, Get(index)); },
          [](int32_t index, const HAL_Value& v) { Set(index, FromValue<T>(v)); }};
}

// The same as Indexed for functions without a device index. Both lambdas accept an index and drop
// it, so a test can call get(0) or set(0, v) on a row without knowing which kind it is.
template <auto Get, auto Set>
FieldInfo Single(const FamilyInfo& family, const char* name, HAL_Value initial, HAL_Value changed) {
  using T = decltype(Get());
  const HAL_Type type = initial.type;
  return {&family,
          name,
          initial,
          changed,
          [type](int32_t) { return ToValue(type, Get()); },
          [](int32_t, const HAL_Value& v) { Set(FromValue<T>(v)); }};
}

// The channel count for families with a single device. Tests take count() - 1 as the last device,
// which gives 0 here, so the first and last device are the same and the checks on a second device
// are skipped.
int32_t One() { return 1; }

// The initialisers follow the member order of FamilyInfo: name, indexed, count, registerAll,
// cancelAll. Registration takes one parameter more than cancellation, so swapping the last two
// does not compile.
const FamilyInfo kPWM{"PWM", true, HAL_GetNumPWMChannels, HALSIM_RegisterPWMAllCallbacks,
                      HALSIM_CancelPWMAllCallbacks};
const FamilyInfo kDigitalPWM{"DigitalPWM", true, HAL_GetNumDigitalPWMOutputs,
                             HALSIM_RegisterDigitalPWMAllCallbacks,
                             HALSIM_CancelDigitalPWMAllCallbacks};
const FamilyInfo kDIO{"DIO", true, HAL_GetNumDigitalChannels, HALSIM_RegisterDIOAllCallbacks,
                      HALSIM_CancelDIOAllCallbacks};
const FamilyInfo kAnalogIn{"AnalogIn", true, HAL_GetNumAnalogInputs,
                           HALSIM_RegisterAnalogInAllCallbacks, HALSIM_CancelAnalogInAllCallbacks};
const FamilyInfo kAnalogOut{"AnalogOut", true, HAL_GetNumAnalogOutputs,
                            HALSIM_RegisterAnalogOutAllCallbacks,
                            HALSIM_CancelAnalogOutAllCallbacks};
const FamilyInfo kEncoder{"Encoder", true, HAL_GetNumEncoders, HALSIM_RegisterEncoderAllCallbacks,
                          HALSIM_CancelEncoderAllCallbacks};
const FamilyInfo kRelay{"Relay", true, HAL_GetNumRelayHeaders, HALSIM_RegisterRelayAllCallbacks,
                        HALSIM_CancelRelayAllCallbacks};
// There is one device, yet the family counts as indexed because its functions take an index like
// those of the other device families; they fit the table without a wrapper, and its fields are
// built with Indexed.
const FamilyInfo kRoboRio{"RoboRio", true, One, HALSIM_RegisterRoboRioAllCallbacks,
                          HALSIM_CancelRoboRioAllCallbacks};
// These functions have no index parameter and so do not match the signatures in FamilyInfo. The
// two lambdas drop the index and pass the other arguments on unchanged.
const FamilyInfo kDriverStation{
    "DriverStation", false, One,
    [](int32_t, HAL_ValueChangedCallback callback, void* param, HAL_Bool initialNotify) {
      HALSIM_RegisterDriverStationAllCallbacks(callback, param, initialNotify);
    },
    [](int32_t, HAL_ValueChangedCallback callback, void* param) {
      HALSIM_CancelDriverStationAllCallbacks(callback, param);
    }};

}  // namespace

// Call this only once main has started: the constants above are built during static
// initialisation, and an initialiser in another source file might run before them and copy
// unfinished objects.
const std::vector<FamilyInfo>& Families() {
  // The braces copy the constants into the vector, so &Families()[0] is not &kPWM, although both
  // describe the same family. Code that relates a field to a family must therefore not compare
  // addresses.
  static const std::vector<FamilyInfo> families{
      kPWM, kDigitalPWM, kDIO, kAnalogIn, kAnalogOut, kEncoder, kRelay, kRoboRio, kDriverStation};
  return families;
}

// Tests rely on three rules when a row is added. Rows of a family stand in the order in which its
// callbacks report them, since the initial notification is compared position by position. Each
// field has exactly one row, since the number of calls is compared too. The changed value must
// differ from the initial one, because setting the stored value again fires no callback. As an
// example of the choice of values, 1 << 40 and -(3 << 35) both have 32 zero low bits, so cutting
// them to 32 bits gives 0, the initial value, and the loss shows.
const std::vector<FieldInfo>& Fields() {
  // Changed values are chosen to survive a wrong conversion: a fraction that an int field
  // would lose, an int64 beyond 32 bits.
  // clang-format off: one row per field reads as the table it is.
  static const std::vector<FieldInfo> fields{
      Indexed<HALSIM_GetPWMInitialized, HALSIM_SetPWMInitialized>(kPWM, "Initialized", Bool(false),
                                                                  Bool(true)),
      Indexed<HALSIM_GetPWMSpeed, HALSIM_SetPWMSpeed>(kPWM, "Speed", Double(0.0), Double(-0.75)),
      Indexed<HALSIM_GetPWMPosition, HALSIM_SetPWMPosition>(kPWM, "Position", Double(0.0),
                                                            Double(0.25)),
      Indexed<HALSIM_GetPWMRawValue, HALSIM_SetPWMRawValue>(kPWM, "RawValue", Int(0), Int(1500)),
      Indexed<HALSIM_GetPWMPeriodScale, HALSIM_SetPWMPeriodScale>(kPWM, "PeriodScale", Int(0),
                                                                  Int(3)),
      Indexed<HALSIM_GetPWMZeroLatch, HALSIM_SetPWMZeroLatch>(kPWM, "ZeroLatch", Bool(false),
                                                              Bool(true)),

      Indexed<HALSIM_GetDigitalPWMInitialized, HALSIM_SetDigitalPWMInitialized>(
          kDigitalPWM, "Initialized", Bool(false), Bool(true)),
      Indexed<HALSIM_GetDigitalPWMDutyCycle, HALSIM_SetDigitalPWMDutyCycle>(
          kDigitalPWM, "DutyCycle", Double(0.0), Double(0.625)),
      Indexed<HALSIM_GetDigitalPWMPin, HALSIM_SetDigitalPWMPin>(kDigitalPWM, "Pin", Int(0),
                                                                Int(12)),

      Indexed<HALSIM_GetDIOInitialized, HALSIM_SetDIOInitialized>(kDIO, "Initialized", Bool(false),
                                                                  Bool(true)),
      Indexed<HALSIM_GetDIOValue, HALSIM_SetDIOValue>(kDIO, "Value", Bool(false), Bool(true)),
      Indexed<HALSIM_GetDIOPulseLength, HALSIM_SetDIOPulseLength>(kDIO, "PulseLength", Double(0.0),
                                                                  Double(0.0015)),
      Indexed<HALSIM_GetDIOIsInput, HALSIM_SetDIOIsInput>(kDIO, "IsInput", Bool(true), Bool(false)),

      Indexed<HALSIM_GetAnalogInInitialized, HALSIM_SetAnalogInInitialized>(
          kAnalogIn, "Initialized", Bool(false), Bool(true)),
      Indexed<HALSIM_GetAnalogInAverageBits, HALSIM_SetAnalogInAverageBits>(
          kAnalogIn, "AverageBits", Int(0), Int(7)),
      Indexed<HALSIM_GetAnalogInOversampleBits, HALSIM_SetAnalogInOversampleBits>(
          kAnalogIn, "OversampleBits", Int(0), Int(5)),
      Indexed<HALSIM_GetAnalogInVoltage, HALSIM_SetAnalogInVoltage>(kAnalogIn, "Voltage",
                                                                    Double(0.0), Double(2.5)),
      Indexed<HALSIM_GetAnalogInAccumulatorInitialized, HALSIM_SetAnalogInAccumulatorInitialized>(
          kAnalogIn, "AccumulatorInitialized", Bool(false), Bool(true)),
      Indexed<HALSIM_GetAnalogInAccumulatorValue, HALSIM_SetAnalogInAccumulatorValue>(
          kAnalogIn, "AccumulatorValue", Long(0), Long(int64_t{1} << 40)),
      Indexed<HALSIM_GetAnalogInAccumulatorCount, HALSIM_SetAnalogInAccumulatorCount>(
          kAnalogIn, "AccumulatorCount", Long(0), Long(-(int64_t{3} << 35))),
      Indexed<HALSIM_GetAnalogInAccumulatorCenter, HALSIM_SetAnalogInAccumulatorCenter>(
          kAnalogIn, "AccumulatorCenter", Int(0), Int(-2048)),
      Indexed<HALSIM_GetAnalogInAccumulatorDeadband, HALSIM_SetAnalogInAccumulatorDeadband>(
          kAnalogIn, "AccumulatorDeadband", Int(0), Int(9)),

      Indexed<HALSIM_GetAnalogOutInitialized, HALSIM_SetAnalogOutInitialized>(
          kAnalogOut, "Initialized", Bool(false), Bool(true)),
      Indexed<HALSIM_GetAnalogOutVoltage, HALSIM_SetAnalogOutVoltage>(kAnalogOut, "Voltage",
                                                                      Double(0.0), Double(4.75)),

      Indexed<HALSIM_GetEncoderInitialized, HALSIM_SetEncoderInitialized>(kEncoder, "Initialized",
                                                                          Bool(false), Bool(true)),
      Indexed<HALSIM_GetEncoderCount, HALSIM_SetEncoderCount>(kEncoder, "Count", Int(0),
                                                              Int(-4096)),
      Indexed<HALSIM_GetEncoderPeriod, HALSIM_SetEncoderPeriod>(kEncoder, "Period", Double(0.0),
                                                                Double(0.02)),
      Indexed<HALSIM_GetEncoderReset, HALSIM_SetEncoderReset>(kEncoder, "Reset", Bool(false),
                                                              Bool(true)),
      Indexed<HALSIM_GetEncoderMaxPeriod, HALSIM_SetEncoderMaxPeriod>(kEncoder, "MaxPeriod",
                                                                      Double(0.0), Double(0.5)),
      Indexed<HALSIM_GetEncoderDirection, HALSIM_SetEncoderDirection>(kEncoder, "Direction",
                                                                      Bool(false), Bool(true)),
      Indexed<HALSIM_GetEncoderReverseDirection, HALSIM_SetEncoderReverseDirection>(
          kEncoder, "ReverseDirection", Bool(false), Bool(true)),
      Indexed<HALSIM_GetEncoderSamplesToAverage, HALSIM_SetEncoderSamplesToAverage>(
          kEncoder, "SamplesToAverage", Int(1), Int(4)),

      Indexed<HALSIM_GetRelayInitializedForward, HALSIM_SetRelayInitializedForward>(
          kRelay, "InitializedForward", Bool(false), Bool(true)),
      Indexed<HALSIM_GetRelayInitializedReverse, HALSIM_SetRelayInitializedReverse>(
          kRelay, "InitializedReverse", Bool(false), Bool(true)),
      Indexed<HALSIM_GetRelayForward, HALSIM_SetRelayForward>(kRelay, "Forward", Bool(false),
                                                              Bool(true)),
      Indexed<HALSIM_GetRelayReverse, HALSIM_SetRelayReverse>(kRelay, "Reverse", Bool(false),
                                                              Bool(true)),

      Indexed<HALSIM_GetRoboRioFPGAButton, HALSIM_SetRoboRioFPGAButton>(kRoboRio, "FPGAButton",
                                                                        Bool(false), Bool(true)),
      Indexed<HALSIM_GetRoboRioVInVoltage, HALSIM_SetRoboRioVInVoltage>(
          kRoboRio, "VInVoltage", Double(12.0), Double(11.25)),
      Indexed<HALSIM_GetRoboRioVInCurrent, HALSIM_SetRoboRioVInCurrent>(kRoboRio, "VInCurrent",
                                                                        Double(0.0), Double(3.5)),
      Indexed<HALSIM_GetRoboRioUserVoltage6V, HALSIM_SetRoboRioUserVoltage6V>(
          kRoboRio, "UserVoltage6V", Double(6.0), Double(5.5)),
      Indexed<HALSIM_GetRoboRioUserCurrent6V, HALSIM_SetRoboRioUserCurrent6V>(
          kRoboRio, "UserCurrent6V", Double(0.0), Double(0.125)),
      Indexed<HALSIM_GetRoboRioUserActive6V, HALSIM_SetRoboRioUserActive6V>(
          kRoboRio, "UserActive6V", Bool(true), Bool(false)),
      Indexed<HALSIM_GetRoboRioUserFaults6V, HALSIM_SetRoboRioUserFaults6V>(
          kRoboRio, "UserFaults6V", Int(0), Int(2)),
      Indexed<HALSIM_GetRoboRioUserVoltage5V, HALSIM_SetRoboRioUserVoltage5V>(
          kRoboRio, "UserVoltage5V", Double(5.0), Double(4.5)),
      Indexed<HALSIM_GetRoboRioUserCurrent5V, HALSIM_SetRoboRioUserCurrent5V>(
          kRoboRio, "UserCurrent5V", Double(0.0), Double(0.25)),
      Indexed<HALSIM_GetRoboRioUserActive5V, HALSIM_SetRoboRioUserActive5V>(
          kRoboRio, "UserActive5V", Bool(true), Bool(false)),
      Indexed<HALSIM_GetRoboRioUserFaults5V, HALSIM_SetRoboRioUserFaults5V>(
          kRoboRio, "UserFaults5V", Int(0), Int(3)),
      Indexed<HALSIM_GetRoboRioUserVoltage3V3, HALSIM_SetRoboRioUserVoltage3V3>(
          kRoboRio, "UserVoltage3V3", Double(3.3), Double(3.0)),
      Indexed<HALSIM_GetRoboRioUserCurrent3V3, HALSIM_SetRoboRioUserCurrent3V3>(
          kRoboRio, "UserCurrent3V3", Double(0.0), Double(0.375)),
      Indexed<HALSIM_GetRoboRioUserActive3V3, HALSIM_SetRoboRioUserActive3V3>(
          kRoboRio, "UserActive3V3", Bool(true), Bool(false)),
      Indexed<HALSIM_GetRoboRioUserFaults3V3, HALSIM_SetRoboRioUserFaults3V3>(
          kRoboRio, "UserFaults3V3", Int(0), Int(4)),

      Single<HALSIM_GetDriverStationEnabled, HALSIM_SetDriverStationEnabled>(
          kDriverStation, "Enabled", Bool(false), Bool(true)),
      Single<HALSIM_GetDriverStationAutonomous, HALSIM_SetDriverStationAutonomous>(
          kDriverStation, "Autonomous", Bool(false), Bool(true)),
      Single<HALSIM_GetDriverStationTest, HALSIM_SetDriverStationTest>(kDriverStation, "Test",
                                                                       Bool(false), Bool(true)),
      Single<HALSIM_GetDriverStationEStop, HALSIM_SetDriverStationEStop>(kDriverStation, "EStop",
                                                                         Bool(false), Bool(true)),
      Single<HALSIM_GetDriverStationFmsAttached, HALSIM_SetDriverStationFmsAttached>(
          kDriverStation, "FmsAttached", Bool(false), Bool(true)),
      Single<HALSIM_GetDriverStationDsAttached, HALSIM_SetDriverStationDsAttached>(
          kDriverStation, "DsAttached", Bool(false), Bool(true)),
      Single<HALSIM_GetDriverStationAllianceStationId, HALSIM_SetDriverStationAllianceStationId>(
          kDriverStation, "AllianceStationId", Enum(HAL_AllianceStationID_kRed1),
          Enum(HAL_AllianceStationID_kBlue3)),
      Single<HALSIM_GetDriverStationMatchTime, HALSIM_SetDriverStationMatchTime>(
          kDriverStation, "MatchTime", Double(0.0), Double(134.5)),
  };
  // clang-format on
  return fields;
}

// Scans the whole table and keeps its order, which lets tests pair the result with callbacks by
// position. A family whose name matches no row gives an empty vector.
std::vector<const FieldInfo*> FieldsOf(const FamilyInfo& family) {
  std::vector<const FieldInfo*> result;
  // The loop variable has to be a reference: the addresses collected below must be those of the
  // table's elements, not of a copy that ends with each iteration.
  for (const FieldInfo& field : Fields()) {
    // Names are compared because the argument is usually an element of Families(), a copy at
    // another address than the constant the row points to. Family names must therefore be unique,
    // or the fields of two families would be mixed.
    if (field.family->name == family.name) result.push_back(&field);
  }
  return result;
}

}  // namespace halsim_test
