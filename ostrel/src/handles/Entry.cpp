/*
 * Sets entry values and adds listeners through the entry's handle. Booleans and doubles go
 * straight to the store in a plain struct, while strings become a Value and go through
 * SetEntryValue.
 */
#include "ostrel/Entry.h"

#include "handles/InstanceRegistry.h"

namespace ostrel {
namespace {

// Booleans and doubles go to the store by content, so that a set makes no Value.
bool SetScalar(EntryHandle handle, const OSTREL_Value& value) {
  // The handle is resolved on each set, and false comes back when its instance is gone.
  // SetEntryValue passes the same final false.
  auto* store = detail::FindInstanceOf(handle);
  return store != nullptr && store->CommitScalar(handle, value, false);
}

}  // namespace

bool Entry::SetBoolean(bool value, uint64_t time) {
  OSTREL_Value plain;
  plain.type = OSTREL_BOOLEAN;
  plain.last_change = time;
  plain.data.v_boolean = value ? 1 : 0;
  return SetScalar(m_handle, plain);
}

bool Entry::SetDouble(double value, uint64_t time) {
  OSTREL_Value plain;
  plain.type = OSTREL_DOUBLE;
  plain.last_change = time;
  plain.data.v_double = value;
  return SetScalar(m_handle, plain);
}

bool Entry::SetString(std::string_view value, uint64_t time) {
  return SetEntryValue(m_handle, Value::MakeString(value, time));
}

ListenerHandle Entry::AddListener(EntryListenerCallback callback, unsigned int flags) const {
  return AddEntryListener(m_handle, std::move(callback), flags);
}

}  // namespace ostrel
