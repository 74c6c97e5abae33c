/*
 * Reads the executable's link through the non-throwing overload, so that a failure becomes nullopt
 * instead of an exception.
 */
#include "HostDirectory.h"

#include <system_error>

namespace korvane::sim {

std::optional<std::filesystem::path> HostDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path();
}

}  // namespace korvane::sim
