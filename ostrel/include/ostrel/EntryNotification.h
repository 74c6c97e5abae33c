#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel {

/// What a listener is told about one change of one entry.
struct EntryNotification {
  /// The listener being called.
  ListenerHandle listener = 0;
  /// The entry that changed.
  EntryHandle entry = 0;
  /// The entry's full path, for example "sim/DIO/DIO5/value".
  std::string name;
  /// The entry's new value.
  std::shared_ptr<Value> value;
  /// The cause: kNotifyImmediate, kNotifyLocal or kNotifyRemote.
  unsigned int flags = 0;
};

/// A listener callback.
using EntryListenerCallback = std::function<void(const EntryNotification&)>;

}  // namespace ostrel
