#pragma once

// The seam's call for a server that answers once the process has heard a client's write:
// the process's write-back listeners run on the instance's notifier thread, and may put
// their own value back (the simulation's, say), so that only after them does the tree hold
// what the write came to.

#include <functional>

#include "ostrel/Handles.h"

namespace ostrel::detail {

/// Runs `callback` once every notification the instance has queued so far has been
/// delivered: on the notifier thread, or at once on the calling thread when the instance
/// has never had a listener. The callback must not block: it is a listener's turn. Returns
/// false, dropping the callback, for an unknown instance or one shut down.
bool AfterQueuedNotifications(InstanceHandle instance, std::function<void()> callback);

}  // namespace ostrel::detail
