#pragma once

// Replaces a file's content so that a crash or a power cut at any instant leaves either the
// old file whole or the new one whole, never a torn one and never none:
//   1. create "<file>.tmp" exclusively (O_CREAT|O_EXCL; a leftover of an earlier failed
//      save is removed unread first),
//   2. write the whole content, 3. fsync it, 4. close it, checking the result,
//   5. rename it over the file (atomic), 6. fsync the folder, so that the rename is on disk.
// A failure before the rename removes the temp file and leaves the old file as it was.
// The caller must hold the file's lock (FileNames.h), so that no one else writes the temp.

#include <string>
#include <string_view>

#include "persistence/FileSystem.h"
#include "persistence/Result.h"

namespace ostrel::detail::persistence {

/// Makes `bytes` the content of `file`. Done once the new file is on disk; otherwise the
/// failed step as one line ("fsync of /d/ostrel.ini.tmp: Input/output error"). After a
/// failure of the folder's fsync the new file is in place but may not survive a power cut.
Status SaveAtomically(FileSystem& fs, const std::string& file, std::string_view bytes);

}  // namespace ostrel::detail::persistence
