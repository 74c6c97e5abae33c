/*
 * Looks at the folder, then the file itself, then its ".part" neighbour, and returns the first
 * problem as text. It only queries the file system and reserves nothing, so the answer describes
 * the moment of the call.
 */
#include "RecordTarget.h"

#include <filesystem>
#include <system_error>

namespace korvane::cli {

std::optional<std::string> RecordTargetProblem(const std::string& file, bool overwrite) {
  namespace fs = std::filesystem;
  const fs::path path{file};
  std::error_code error;
  // A bare name such as "run.mcap" has an empty parent path, so the current folder is checked
  // instead.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path{"."};
  const fs::file_status folderStatus = fs::status(folder, error);
  if (!fs::exists(folderStatus)) {
    return "there is no folder " + folder.string() + " to hold " + file +
           "; make it first, or choose another name";
  }
  if (!fs::is_directory(folderStatus)) {
    return folder.string() + " is not a folder, so it cannot hold " + file +
           "; choose another name";
  }
  // Unlike the folder's status, this one does not follow links: a dangling link counts as existing
  // and needs `overwrite`.
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_directory(status)) return file + " is a folder; choose a file name";
  if (fs::exists(status)) {
    if (!overwrite) return file + " exists; give --overwrite to replace it, or choose another name";
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
      return file + " is not a regular file; choose a file name";
    }
  }
  const std::string part = file + ".part";
  if (fs::exists(fs::symlink_status(part, error))) {
    return part +
           " exists, left by a recording that did not finish; read what it holds "
           "(ostrel replay " +
           part + "), then move or delete it";
  }
  return std::nullopt;
}

}  // namespace korvane::cli
