#pragma once

// How the 32-bit handles are laid out, so that any handle leads to its instance with one
// array read and no lock.
//
// Instance handle: slot in the low 8 bits, a generation counter in the high 24 bits (a
// handle of a destroyed instance no longer matches once its slot is reused).
// Entry and listener handles: slot in the high 8 bits, then the low 6 bits of the instance's
// generation, then an index in the low 18 bits. The generation makes a handle kept from a
// destroyed instance miss a newer instance in the same slot, like an unknown handle; it
// repeats only after 64 instances have used the slot.

#include <cstdint>

#include "ostrel/Handles.h"

namespace ostrel::detail {

inline constexpr uint32_t kSlotCount = 256;
inline constexpr uint32_t kIndexBits = 18;
inline constexpr uint32_t kIndexLimit = 1u << kIndexBits;
inline constexpr uint32_t kIndexMask = kIndexLimit - 1;
inline constexpr uint32_t kObjectGenerationBits = 6;
inline constexpr uint32_t kObjectGenerationMask = (1u << kObjectGenerationBits) - 1;

constexpr uint32_t SlotOfInstance(InstanceHandle instance) noexcept { return instance & 0xFFu; }

constexpr InstanceHandle MakeInstanceHandle(uint32_t slot, uint32_t generation) noexcept {
  return (slot & 0xFFu) | ((generation & 0xFFFFFFu) << 8);
}

/// The part of an instance's generation that its entry and listener handles carry.
constexpr uint32_t ObjectGenerationOf(InstanceHandle instance) noexcept {
  return (instance >> 8) & kObjectGenerationMask;
}

constexpr uint32_t SlotOfObject(uint32_t handle) noexcept {
  return handle >> (kIndexBits + kObjectGenerationBits);
}

constexpr uint32_t GenerationOfObject(uint32_t handle) noexcept {
  return (handle >> kIndexBits) & kObjectGenerationMask;
}

constexpr uint32_t IndexOfObject(uint32_t handle) noexcept { return handle & kIndexMask; }

/// The handle of the entry or listener with `index` in `instance`.
constexpr uint32_t MakeObjectHandle(InstanceHandle instance, uint32_t index) noexcept {
  return (SlotOfInstance(instance) << (kIndexBits + kObjectGenerationBits)) |
         (ObjectGenerationOf(instance) << kIndexBits) | (index & kIndexMask);
}

}  // namespace ostrel::detail
