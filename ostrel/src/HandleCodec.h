#pragma once

// How the 32-bit handles are laid out, so that any handle leads to its instance with one
// array read and no lock.
//
// Instance handle: slot in the low 8 bits, a generation counter in the high 24 bits (a
// handle of a destroyed instance no longer matches once its slot is reused).
// Entry and listener handles: slot in the high 8 bits, an index in the low 24 bits.

#include <cstdint>

#include "ostrel/Handles.h"

namespace ostrel::detail {

inline constexpr uint32_t kSlotCount = 256;
inline constexpr uint32_t kIndexBits = 24;
inline constexpr uint32_t kIndexLimit = 1u << kIndexBits;
inline constexpr uint32_t kIndexMask = kIndexLimit - 1;

constexpr uint32_t SlotOfInstance(InstanceHandle instance) noexcept { return instance & 0xFFu; }

constexpr InstanceHandle MakeInstanceHandle(uint32_t slot, uint32_t generation) noexcept {
  return (slot & 0xFFu) | ((generation & kIndexMask) << 8);
}

constexpr uint32_t SlotOfObject(uint32_t handle) noexcept { return handle >> kIndexBits; }

constexpr uint32_t IndexOfObject(uint32_t handle) noexcept { return handle & kIndexMask; }

constexpr uint32_t MakeObjectHandle(uint32_t slot, uint32_t index) noexcept {
  return ((slot & 0xFFu) << kIndexBits) | (index & kIndexMask);
}

}  // namespace ostrel::detail
