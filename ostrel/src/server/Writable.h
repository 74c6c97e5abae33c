#pragma once

// Whether a client's write to an entry reaches someone, whatever protocol the client speaks:
// what a JSON snapshot or update says as "writable" and what a Foxglove session checks
// before it sets a parameter. Calls into the store.

#include <string>

#include "ostrel/Handles.h"

namespace ostrel::detail::server {

/// Whether someone listens for clients' writes to the entry (kNotifyRemote on the entry).
bool IsWritable(InstanceHandle instance, EntryHandle entry, const std::string& path);

}  // namespace ostrel::detail::server
