#pragma once

// Every field of every family as the public headers describe it, written out by hand from
// the headers: its family, name, type and initial value, a different value to set, and
// the public getter and setter wrapped into one shape. Tests walk this table instead of
// repeating themselves per family.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "halsim/Callbacks.h"
#include "halsim/Types.h"

namespace halsim_test {

struct FamilyInfo {
  std::string name;
  /// False for the driver station, whose functions take no index (its index is ignored).
  bool indexed;
  std::function<int32_t()> count;
  std::function<void(int32_t, HAL_ValueChangedCallback, void*, HAL_Bool)> registerAll;
  std::function<void(int32_t, HAL_ValueChangedCallback, void*)> cancelAll;
};

struct FieldInfo {
  const FamilyInfo* family;
  std::string name;
  HAL_Value initial;
  HAL_Value changed;
  std::function<HAL_Value(int32_t)> get;
  std::function<void(int32_t, const HAL_Value&)> set;
};

const std::vector<FamilyInfo>& Families();
const std::vector<FieldInfo>& Fields();
/// The fields of one family, in header order.
std::vector<const FieldInfo*> FieldsOf(const FamilyInfo& family);

}  // namespace halsim_test
