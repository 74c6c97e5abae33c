/*
 * Carries a save through the FileSystem calls, each of which gives 0 or an errno value, and turns
 * the first failure into a one-line Error. Once the temp file is open, failures before the rename
 * go through abandon, which removes it.
 */
#include "persistence/AtomicSave.h"

#include <cerrno>

#include "persistence/FileNames.h"

namespace ostrel::detail::persistence {
namespace {

Error Step(std::string_view what, const std::string& name, int error) {
  return {std::string{what} + " " + name + ": " + ErrorText(error)};
}

}  // namespace

Status SaveAtomically(FileSystem& fs, const std::string& file, std::string_view bytes) {
  const std::string temp = TempFileName(file);
  int fd = -1;
  int error = fs.CreateNew(temp, fd);
  if (error == EEXIST) {
    // Left by a save that could not remove it; only the lock's holder writes it.
    fs.Remove(temp);
    error = fs.CreateNew(temp, fd);
  }
  if (error != 0) return Step("creating", temp, error);

  const auto abandon = [&](Error reason) {
    fs.Remove(temp);
    return Status{std::move(reason)};
  };
  if ((error = fs.WriteAll(fd, bytes)) != 0) {
    fs.Close(fd);
    return abandon(Step("writing", temp, error));
  }
  if ((error = fs.SyncFile(fd)) != 0) {
    fs.Close(fd);
    return abandon(Step("fsync of", temp, error));
  }
  // A failed close is not repeated: the descriptor may already be released and its number reused.
  if ((error = fs.Close(fd)) != 0) return abandon(Step("closing", temp, error));
  if ((error = fs.Rename(temp, file)) != 0) {
    return abandon({"renaming " + temp + " over " + file + ": " + ErrorText(error)});
  }
  const std::string folder = FolderOf(file);
  // Returns without abandon, since the rename has already consumed the temp name.
  if ((error = fs.SyncFolder(folder)) != 0) return Step("fsync of the folder", folder, error);
  return {};
}

}  // namespace ostrel::detail::persistence
