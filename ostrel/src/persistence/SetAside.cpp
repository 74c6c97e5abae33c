#include "persistence/SetAside.h"

#include <cerrno>

#include "persistence/FileNames.h"

namespace ostrel::detail::persistence {
namespace {

// Bad files set aside within one second before a name is free.
constexpr int kMostAttempts = 100;

}  // namespace

Result<std::string> SetAside(FileSystem& fs, const std::string& file,
                             std::chrono::system_clock::time_point now) {
  for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
    const std::string name = SetAsideName(file, now, attempt);
    const int error = fs.Link(file, name);
    if (error == EEXIST) continue;
    // The reason names no time, so that a failure that repeats reads the same each time.
    if (error != 0) return Error{"linking it to a second name: " + ErrorText(error)};
    const std::string folder = FolderOf(file);
    if (const int synced = fs.SyncFolder(folder); synced != 0) {
      // The second name may not be on disk yet: no save may replace the file until it is.
      fs.Remove(name);
      return Error{"fsync of the folder " + folder + ": " + ErrorText(synced)};
    }
    return name;
  }
  return Error{"every name " + SetAsideName(file, now) + "-N up to -" +
               std::to_string(kMostAttempts) + " is taken"};
}

}  // namespace ostrel::detail::persistence
