/*
 * Each setter wraps its argument and time in a Value and returns what SetEntryValue answers for
 * this handle.
 */
#include "ostrel/Entry.h"

namespace ostrel {

bool Entry::SetBoolean(bool value, uint64_t time) {
  return SetEntryValue(m_handle, Value::MakeBoolean(value, time));
}

bool Entry::SetDouble(double value, uint64_t time) {
  return SetEntryValue(m_handle, Value::MakeDouble(value, time));
}

bool Entry::SetString(std::string_view value, uint64_t time) {
  return SetEntryValue(m_handle, Value::MakeString(value, time));
}

ListenerHandle Entry::AddListener(EntryListenerCallback callback, unsigned int flags) const {
  // Moved on, so the callback is not copied again here.
  return AddEntryListener(m_handle, std::move(callback), flags);
}

}  // namespace ostrel
