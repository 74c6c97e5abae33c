// Every field of every family, walked from the hand-written catalogue: initial values,
// the names and types handed to callbacks, and that each setter and getter reach their
// own field of their own device.

#include <gtest/gtest.h>

#include "CallbackRecorder.h"
#include "FieldCatalog.h"
#include "halsim/ChannelCounts.h"

namespace halsim_test {
namespace {

class FieldCatalogTest : public SimulationTest {};

std::string Label(const FieldInfo& field) { return field.family->name + "." + field.name; }

TEST_F(FieldCatalogTest, EveryDeviceStartsWithTheDocumentedValues) {
  for (const FieldInfo& field : Fields()) {
    const int32_t last = field.family->count() - 1;
    for (int32_t index : {0, last}) {
      EXPECT_PRED2(SameValue, field.get(index), field.initial)
          << Label(field) << " of device " << index;
    }
  }
}

TEST_F(FieldCatalogTest, InitialNotifyReportsEachFieldOnceWithNameTypeAndValue) {
  for (const FamilyInfo& family : Families()) {
    SCOPED_TRACE(family.name);
    CallbackRecorder recorder;
    family.registerAll(family.count() - 1, CallbackRecorder::Callback, &recorder, 1);
    const std::vector<RecordedCall> calls = recorder.Calls();
    const std::vector<const FieldInfo*> fields = FieldsOf(family);
    ASSERT_EQ(calls.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(calls[i].name, fields[i]->name);
      EXPECT_PRED2(SameValue, calls[i].value, fields[i]->initial) << fields[i]->name;
    }
    family.cancelAll(family.count() - 1, CallbackRecorder::Callback, &recorder);
  }
}

TEST_F(FieldCatalogTest, RegisteringWithoutInitialNotifyCallsNothing) {
  for (const FamilyInfo& family : Families()) {
    CallbackRecorder recorder;
    family.registerAll(0, CallbackRecorder::Callback, &recorder, 0);
    EXPECT_EQ(recorder.Count(), 0u) << family.name;
  }
}

// A setter that wrote another field, another device, or converted through the wrong
// type would show here as a wrong name, a call on the wrong recorder, or a wrong value.
TEST_F(FieldCatalogTest, EachSetterChangesItsOwnFieldOfItsOwnDeviceOnly) {
  for (const FieldInfo& field : Fields()) {
    SCOPED_TRACE(Label(field));
    const FamilyInfo& family = *field.family;
    const int32_t target = family.count() - 1;
    CallbackRecorder onTarget;
    CallbackRecorder onFirst;
    family.registerAll(target, CallbackRecorder::Callback, &onTarget, 0);
    if (target != 0) family.registerAll(0, CallbackRecorder::Callback, &onFirst, 0);

    field.set(target, field.changed);
    EXPECT_PRED2(SameValue, field.get(target), field.changed);
    const std::vector<RecordedCall> calls = onTarget.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, field.name);
    EXPECT_PRED2(SameValue, calls[0].value, field.changed);
    if (target != 0) {
      EXPECT_PRED2(SameValue, field.get(0), field.initial);
      EXPECT_EQ(onFirst.Count(), 0u);
    }

    // Every other field of the device kept its initial value.
    CallbackRecorder snapshot;
    family.registerAll(target, CallbackRecorder::Callback, &snapshot, 1);
    for (const RecordedCall& call : snapshot.Calls()) {
      if (call.name == field.name) continue;
      for (const FieldInfo* other : FieldsOf(family)) {
        if (other->name == call.name) {
          EXPECT_PRED2(SameValue, call.value, other->initial) << call.name;
        }
      }
    }

    field.set(target, field.changed);
    EXPECT_EQ(onTarget.Count(), 1u) << "setting the stored value again must fire nothing";

    HALSIM_ResetSimulation();
  }
}

}  // namespace
}  // namespace halsim_test
