/*
 * Builds the names of the files beside the persistence file by adding a suffix to its full name,
 * so that each lands in the same folder, and finds that folder.
 */
#include "persistence/FileNames.h"

#include <ctime>
#include <filesystem>

namespace ostrel::detail::persistence {

std::string TempFileName(const std::string& file) { return file + ".tmp"; }

std::string LockFileName(const std::string& file) { return file + ".lock"; }

std::string SetAsideName(const std::string& file, std::chrono::system_clock::time_point when,
                         int attempt) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // The stamp takes 16 characters, as in 20240611T142233Z, and a closing null, so it fits.
  char stamp[32];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string name = file + ".bad-" + std::string{stamp, length};
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

std::string FolderOf(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path{file}.parent_path();
  return folder.empty() ? std::string{"."} : folder.string();
}

}  // namespace ostrel::detail::persistence
