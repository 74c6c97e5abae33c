#pragma once

namespace ostrel {

/// Handles are plain 32-bit numbers; 0 is never a valid handle.
using InstanceHandle = unsigned int;
using EntryHandle = unsigned int;
using ListenerHandle = unsigned int;

/// Listener flags. A listener gets the notifications whose cause is among its flags.
/// Call once, right away, with the entry's current value (when it has one).
inline constexpr unsigned int kNotifyImmediate = 0x01;
/// A set made in this process (Entry::Set..., SetEntryValue).
inline constexpr unsigned int kNotifyLocal = 0x02;
/// A remote client changed the value (through the server, or ApplyRemoteValue). Local sets
/// never carry this flag, so a listener added with it alone never hears the process's own
/// publications.
inline constexpr unsigned int kNotifyRemote = 0x10;

}  // namespace ostrel
