#pragma once

// The description of one field of a device family: the name callbacks are given and the
// value the field starts with (whose type tag is the field's type).

#include "halsim/Types.h"

namespace halsim {

struct FieldDescriptor {
  const char* name;
  HAL_Value initial;
};

}  // namespace halsim
