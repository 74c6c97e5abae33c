#pragma once

// Sets a bad persistence file aside without losing or replacing anything: the file gets a
// second name, "<file>.bad-<UTC time>" (FileNames.h), through link(2), which never replaces
// an existing name, and the folder is flushed. The file keeps its own name until a save
// renames a good file over it, so that a crash in between still leaves a file there (the
// bad one, which the next start sets aside again).

#include <chrono>
#include <string>

#include "persistence/FileSystem.h"
#include "persistence/Result.h"

namespace ostrel::detail::persistence {

/// The name the bad file is kept under, or why it could not be set aside.
Result<std::string> SetAside(FileSystem& fs, const std::string& file,
                             std::chrono::system_clock::time_point now);

}  // namespace ostrel::detail::persistence
