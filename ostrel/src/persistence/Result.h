#pragma once

// What a call of the persistence room comes to that can fail: its value, or one line for a
// person saying what failed. The room's one convention (ostrel/Result.h): no call throws,
// none answers with an empty text for success or a flag beside a text for the reason. The
// file-system seam alone speaks in errno values, as the calls it stands for do.

#include <string>

#include "ostrel/Result.h"

namespace ostrel::detail::persistence {

/// One failure, as a line without its end ("fsync of /d/ostrel.ini.tmp: Input/output error").
struct Error {
  std::string message;
};

/// Either a T or an Error.
template <typename T>
using Result = ostrel::Result<T, Error>;

/// Done, or an Error.
using Status = ostrel::Result<void, Error>;

}  // namespace ostrel::detail::persistence
