#pragma once

// A replay's set of a recorded value: a local change, as the recorded process made it,
// whose type stays lent as a client's is. A recording may hold an entry under one type and
// later under another (the process replaced a type a client gave), and a seek back must
// put the first type back; the process's own sets could not.

#include <memory>

#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel::detail {

/// Sets `entry` to `value` as a local change, replacing a value of any type. Returns false
/// for an invalid handle or a null or unassigned value.
bool SetRecordedValue(EntryHandle entry, std::shared_ptr<Value> value);

}  // namespace ostrel::detail
