#pragma once

// The names persistence gives the files beside the persistence file "<file>": the temp file
// a save writes first, the lock file, and the name a bad file is set aside under.

#include <chrono>
#include <string>

namespace ostrel::detail::persistence {

/// "<file>.tmp": written whole, then renamed over the file.
std::string TempFileName(const std::string& file);
/// "<file>.lock": held with flock(2) by the one server that saves the file.
std::string LockFileName(const std::string& file);
/// "<file>.bad-<UTC time>" ("ostrel.ini.bad-20240611T142233Z"); `attempt` 2 and on append
/// "-2", "-3" ... for a second bad file in the same second.
std::string SetAsideName(const std::string& file, std::chrono::system_clock::time_point when,
                         int attempt = 1);
/// The folder that holds `file` ("." for a bare name).
std::string FolderOf(const std::string& file);

}  // namespace ostrel::detail::persistence
