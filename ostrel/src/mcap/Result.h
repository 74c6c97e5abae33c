#pragma once

// What a call of the MCAP room comes to: its value, or one line for a person saying what
// failed and what to do. Nothing in the room throws across its interface (memory
// exhaustion aside); every failure is one of these values.

#include <string>

#include "ostrel/Result.h"

namespace ostrel::detail::mcap {

/// One failure, as a line a user can act on ("cannot write run.mcap.part: No space left on
/// device").
struct Error {
  std::string message;
};

/// Either a T or an Error.
template <typename T>
using Result = ostrel::Result<T, Error>;

/// Success, or an Error.
using Status = ostrel::Result<void, Error>;

}  // namespace ostrel::detail::mcap
