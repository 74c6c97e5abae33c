// The change-callback contract: what counts as a change, cancellation, callbacks that call
// back into the library, and indexes outside a family's range.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "CallbackRecorder.h"
#include "FieldCatalog.h"
#include "halsim/AnalogInData.h"
#include "halsim/ChannelCounts.h"
#include "halsim/DIOData.h"
#include "halsim/EncoderData.h"
#include "halsim/PWMData.h"
#include "halsim/RoboRioData.h"

namespace halsim_test {
namespace {

class ChangeCallbackTest : public SimulationTest {};

// One row of the table below. The second step must cause exactly one callback when fires is true,
// and none when it is false.
struct ChangeCase {
  const char* what;
  std::function<void()> first;   // brings the field to a known value
  std::function<void()> second;  // the set under test
  bool fires;
};

TEST_F(ChangeCallbackTest, OnlyASetThatChangesTheStoredValueFires) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The double rows pin down comparison by bit pattern. nextafter(0.5, 1.0) differs from 0.5 only
  // in the last bit and counts as a change, NaN over the same NaN does not, and -0.0 over 0.0 does
  // although == calls them equal. The int64 row uses 1 and 1 + 2^32, whose low 32 bits are the
  // same, so a comparison cut to 32 bits would miss the change.
  const std::vector<ChangeCase> cases{
      {"same double", [] { HALSIM_SetPWMSpeed(2, 0.5); }, [] { HALSIM_SetPWMSpeed(2, 0.5); },
       false},
      {"next double up", [] { HALSIM_SetPWMSpeed(2, 0.5); },
       [] { HALSIM_SetPWMSpeed(2, std::nextafter(0.5, 1.0)); }, true},
      {"NaN over NaN", [] { HALSIM_SetPWMSpeed(2, kNaN); }, [] { HALSIM_SetPWMSpeed(2, kNaN); },
       false},
      {"-0.0 over 0.0", [] { HALSIM_SetPWMSpeed(2, 0.0); }, [] { HALSIM_SetPWMSpeed(2, -0.0); },
       true},
      {"any non-zero over true", [] { HALSIM_SetDIOValue(2, 1); }, [] { HALSIM_SetDIOValue(2, 5); },
       false},
      {"same int", [] { HALSIM_SetEncoderCount(2, -7); }, [] { HALSIM_SetEncoderCount(2, -7); },
       false},
      {"int64 differing above bit 31", [] { HALSIM_SetAnalogInAccumulatorValue(2, 1); },
       [] { HALSIM_SetAnalogInAccumulatorValue(2, 1 + (int64_t{1} << 32)); }, true},
  };
  for (const ChangeCase& c : cases) {
    // Also cancels the registrations of the previous round, whose recorder no longer exists.
    HALSIM_ResetSimulation();
    CallbackRecorder recorder;
    // A row may touch any of these four families, always at index 2, so one recorder listens to
    // all of them. A stray call from another field would raise the count too.
    HALSIM_RegisterPWMAllCallbacks(2, CallbackRecorder::Callback, &recorder, 0);
    HALSIM_RegisterDIOAllCallbacks(2, CallbackRecorder::Callback, &recorder, 0);
    HALSIM_RegisterEncoderAllCallbacks(2, CallbackRecorder::Callback, &recorder, 0);
    HALSIM_RegisterAnalogInAllCallbacks(2, CallbackRecorder::Callback, &recorder, 0);
    c.first();
    // The first step may itself be a change, so its calls are dropped before the set under test.
    recorder.Clear();
    c.second();
    EXPECT_EQ(recorder.Count(), c.fires ? 1u : 0u) << c.what;
  }
  // The last round's recorder is gone but still registered, so the registrations are cancelled
  // before another set could call into it.
  HALSIM_ResetSimulation();
}

TEST_F(ChangeCallbackTest, ABooleanIsStoredAndReportedAsZeroOrOne) {
  CallbackRecorder recorder;
  HALSIM_RegisterDIOAllCallbacks(4, CallbackRecorder::Callback, &recorder, 0);
  // Any non-zero input is stored as 1, so 42 reads back as 1 and is reported as true.
  HALSIM_SetDIOValue(4, 42);
  EXPECT_EQ(HALSIM_GetDIOValue(4), 1);
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_PRED2(SameValue, recorder.Calls()[0].value, Bool(true));
}

void IgnoreCall(const char*, void*, const HAL_Value*) {}

// Cancelling has to match index, callback and param together. The registrations differ from one
// another in index or param, and two of the four cancels below miss by one part each, so the
// counts at the end show which registrations survived.
TEST_F(ChangeCallbackTest, CancelRemovesOnlyTheRegistrationsWithTheSameIndexCallbackAndParam) {
  CallbackRecorder first;
  CallbackRecorder second;
  CallbackRecorder registeredTwice;
  HALSIM_RegisterPWMAllCallbacks(3, CallbackRecorder::Callback, &first, 0);
  HALSIM_RegisterPWMAllCallbacks(3, CallbackRecorder::Callback, &second, 0);
  HALSIM_RegisterPWMAllCallbacks(3, CallbackRecorder::Callback, &registeredTwice, 0);
  HALSIM_RegisterPWMAllCallbacks(3, CallbackRecorder::Callback, &registeredTwice, 0);
  HALSIM_RegisterPWMAllCallbacks(4, CallbackRecorder::Callback, &first, 0);

  HALSIM_SetPWMSpeed(3, 0.5);
  EXPECT_EQ(registeredTwice.Count(), 2u) << "a double registration is called twice";

  HALSIM_CancelPWMAllCallbacks(3, CallbackRecorder::Callback, &first);
  HALSIM_CancelPWMAllCallbacks(3, CallbackRecorder::Callback, &registeredTwice);
  // Each of these two differs from second's registration in one part only, so neither may remove
  // it.
  HALSIM_CancelPWMAllCallbacks(5, CallbackRecorder::Callback, &second);  // another index
  HALSIM_CancelPWMAllCallbacks(3, IgnoreCall, &second);                  // another callback
  first.Clear();
  second.Clear();
  registeredTwice.Clear();

  HALSIM_SetPWMSpeed(3, 0.25);
  HALSIM_SetPWMSpeed(4, 0.25);
  // The speed of device 3 went from 0.5 to 0.25, which is one change, and second still hears it.
  EXPECT_EQ(second.Count(), 1u);
  EXPECT_EQ(registeredTwice.Count(), 0u) << "cancelling removes both registrations";
  // Its registration on device 3 is cancelled, so this one call comes from device 4 going from 0.0
  // to 0.25.
  EXPECT_EQ(first.Count(), 1u) << "only the registration on device 4 is left";
}

// The callback of PWM 1 reads the device, sets another of its fields (whose change fires
// this callback again, nested, on the same thread) and then cancels itself. Were a lock
// held across the call, any of these would deadlock.
struct ReentrantState {
  CallbackRecorder seen;
  double speedReadInCallback = 0.0;
  int32_t rawValueReadInNestedCall = 0;
};

// Handles two levels of one notification. The outer call, for Speed, sets RawValue, which brings
// the nested call before the outer set returns. The nested call then swaps this callback for the
// plain recorder, while the outer call is still running.
void ReentrantCallback(const char* name, void* param, const HAL_Value* value) {
  auto* state = static_cast<ReentrantState*>(param);
  // Recorded before anything else happens, so Speed comes ahead of the RawValue call that it
  // causes.
  CallbackRecorder::Callback(name, &state->seen, value);
  const std::string field(name);
  if (field == "Speed") {
    state->speedReadInCallback = HALSIM_GetPWMSpeed(1);
    // A speed of 0.75 gives 0.75 * 1000 = 750, which the test looks for below.
    HALSIM_SetPWMRawValue(1, static_cast<int32_t>(value->data.v_double * 1000));
  } else if (field == "RawValue") {
    state->rawValueReadInNestedCall = HALSIM_GetPWMRawValue(1);
    HALSIM_CancelPWMAllCallbacks(1, ReentrantCallback, param);
    // The same recorder takes over, so later changes still land in seen but no longer set
    // RawValue.
    HALSIM_RegisterPWMAllCallbacks(1, CallbackRecorder::Callback, &state->seen, 0);
  }
}

TEST_F(ChangeCallbackTest, ACallbackMayCallGettersSettersAndRegistrationsOfItsDevice) {
  ReentrantState state;
  HALSIM_RegisterPWMAllCallbacks(1, ReentrantCallback, &state, 0);
  // Runs on another thread under a time limit, so a lock held during the callback shows up as a
  // failure and not as a hang.
  RunWithTimeout([] { HALSIM_SetPWMSpeed(1, 0.75); }, std::chrono::seconds(10));

  EXPECT_EQ(state.speedReadInCallback, 0.75);
  EXPECT_EQ(state.rawValueReadInNestedCall, 750);
  EXPECT_EQ(HALSIM_GetPWMRawValue(1), 750);
  const std::vector<RecordedCall> calls = state.seen.Calls();
  // A third call would mean that the recorder registered in the nested call was also told of a
  // change already being reported.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "Speed");
  EXPECT_EQ(calls[1].name, "RawValue");

  // The callback replaced itself by the recorder during the nested call.
  state.seen.Clear();
  HALSIM_SetPWMSpeed(1, 0.5);
  EXPECT_EQ(state.seen.Count(), 1u);
  // Had ReentrantCallback still been registered, the speed of 0.5 would have made this 500.
  EXPECT_EQ(HALSIM_GetPWMRawValue(1), 750);
}

void ThrowingCallback(const char*, void*, const HAL_Value*) {
  throw std::runtime_error("a careless extension");
}

TEST_F(ChangeCallbackTest, ACallbackThatThrowsDoesNotEscapeTheSetterNorStopTheOthers) {
  CallbackRecorder after;
  // Registered ahead of the recorder, so that a notification which gave up at the exception would
  // not reach it.
  HALSIM_RegisterEncoderAllCallbacks(0, ThrowingCallback, nullptr, 0);
  HALSIM_RegisterEncoderAllCallbacks(0, CallbackRecorder::Callback, &after, 0);
  EXPECT_NO_THROW(HALSIM_SetEncoderCount(0, 9));
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 9);
  EXPECT_EQ(after.Count(), 1u);
}

TEST_F(ChangeCallbackTest, AddingToAnEncoderCountSaturatesAndFiresOnlyOnAChange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Sums beyond the int32_t range stop at the nearer limit: kMax - 1 plus 5 gives kMax, and kMin
  // plus kMin gives kMin. The last row adds the two opposite limits, which fits without clamping
  // and gives -1.
  const struct {
    int32_t held;
    int32_t delta;
    int32_t sum;
  } cases[] = {{5, 3, 8},           {5, -8, -3},          {5, 0, 5},
               {kMax - 1, 5, kMax}, {kMin + 1, -5, kMin}, {kMax, 1, kMax},
               {kMin, kMin, kMin},  {kMax, kMin, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.held << " + " << c.delta);
    // Set before the recorder is registered, so that only the addition can be reported.
    HALSIM_SetEncoderCount(3, c.held);
    CallbackRecorder recorder;
    HALSIM_RegisterEncoderAllCallbacks(3, CallbackRecorder::Callback, &recorder, 0);
    EXPECT_EQ(HALSIM_AddEncoderCount(3, c.delta), c.sum);
    EXPECT_EQ(HALSIM_GetEncoderCount(3), c.sum);
    const auto reported = recorder.ValuesOf("Count");
    // Covers a delta of 0 and also kMax + 1 and kMin + kMin, where clamping leaves the held value
    // in place and nothing may fire.
    if (c.sum == c.held) {
      EXPECT_TRUE(reported.empty());
    } else {
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0].type, HAL_INT);
      EXPECT_EQ(reported[0].data.v_int, c.sum);
    }
    // The recorder ends with this round, so its registration has to go first.
    HALSIM_CancelEncoderAllCallbacks(3, CallbackRecorder::Callback, &recorder);
  }
  // An index outside the range adds nothing and returns 0; the number of encoders is the first
  // index past the end.
  EXPECT_EQ(HALSIM_AddEncoderCount(-1, 1), 0);
  EXPECT_EQ(HALSIM_AddEncoderCount(HAL_GetNumEncoders(), 1), 0);
}

TEST_F(ChangeCallbackTest, IndexesOutsideTheFamilyReadZeroAndChangeNothing) {
  for (const FamilyInfo& family : Families()) {
    if (!family.indexed) continue;
    SCOPED_TRACE(family.name);
    const int32_t count = family.count();
    CallbackRecorder onValidDevices;
    // One recorder listens on every valid device, so an outside index that was clamped or wrapped
    // onto a real device would be noticed.
    for (int32_t index = 0; index < count; ++index) {
      family.registerAll(index, CallbackRecorder::Callback, &onValidDevices, 0);
    }
    for (int32_t outside : {-1, count, count + 1, std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min()}) {
      CallbackRecorder onOutside;
      // The last argument asks for an initial notification, so a registration that wrongly took
      // effect would be visible at once.
      family.registerAll(outside, CallbackRecorder::Callback, &onOutside, 1);
      EXPECT_EQ(onOutside.Count(), 0u) << "registration on index " << outside;
      for (const FieldInfo* field : FieldsOf(family)) {
        // The expected result is the zero of the field's type and not its initial value. The two
        // can differ: IsInput of a DIO line starts at 1 but reads 0 outside the range.
        EXPECT_PRED2(SameValue, field->get(outside), ZeroOf(field->initial.type))
            << field->name << " at " << outside;
        field->set(outside, field->changed);
      }
      EXPECT_EQ(onOutside.Count(), 0u);
      family.cancelAll(outside, CallbackRecorder::Callback, &onOutside);
    }
    EXPECT_EQ(onValidDevices.Count(), 0u) << "a set outside the range reached a device";
    // Reading the fields back also catches a value that was altered without any callback.
    for (const FieldInfo* field : FieldsOf(family)) {
      for (int32_t index = 0; index < count; ++index) {
        EXPECT_PRED2(SameValue, field->get(index), field->initial) << field->name << index;
      }
    }
  }
}

TEST_F(ChangeCallbackTest, CancelAllRegistrationsSilencesEveryFamily) {
  CallbackRecorder recorder;
  for (const FamilyInfo& family : Families()) {
    family.registerAll(0, CallbackRecorder::Callback, &recorder, 0);
  }
  HALSIM_CancelAllRegistrations();
  // These sets change fields that were just being listened to, so a registration left in any
  // family would be counted.
  for (const FieldInfo& field : Fields()) field.set(0, field.changed);
  EXPECT_EQ(recorder.Count(), 0u);
  // The voltage starts at 12.0, so 11.25 shows that the set above took effect although nobody was
  // told.
  EXPECT_EQ(HALSIM_GetRoboRioVInVoltage(0), 11.25) << "values are kept";
}

}  // namespace
}  // namespace halsim_test
