#pragma once

// Opening a shared library by file: the steps both loaders take (extensions and robots),
// each with the reason a refusal gives.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace halsim {

/// A file as the system knows it (device and inode), so that another path or a symlink to
/// a file already loaded finds it.
using FileKey = std::pair<dev_t, ino_t>;

/// The file at `path`, or nullopt with the reason ("no such file", or the system's words).
std::optional<FileKey> FindLibraryFile(const char* path, std::string& reason);

/// Opens the shared library at `path` (never closed: its code may be called until the
/// process ends), or returns null with the reason ("not a loadable shared library (...)").
/// A bare file name is the file in the working directory, not a search of the library
/// path.
void* OpenLibraryFile(const char* path, std::string& reason);

/// The address of `name` in the opened `library`, or null.
void* FindEntryPoint(void* library, const char* name);

}  // namespace halsim
