/*
 * Fits a server's client count to the process's open-file limit. RaiseOpenFileLimit lifts the soft
 * limit where it can, then hands the limit in force to RoomForClients, which returns the count
 * that fits and, if that is short, a line saying so.
 */
#include "server/FileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace ostrel::detail::server {

ClientRoom RoomForClients(std::size_t maxClients, std::optional<std::size_t> openFiles) {
  // For example, 1000 clients need 2 * 1000 + 64 = 2064 files; with 1024 there is room for (1024 -
  // 64) / 2 = 480.
  const std::size_t needed = FilesNeeded(maxClients);
  if (!openFiles || *openFiles >= needed) return ClientRoom{maxClients, {}};
  // One client at least: a server nobody can reach helps no one, and its refusals say why.
  const std::size_t room = std::max<std::size_t>(1, ClientsServed(*openFiles));
  return ClientRoom{
      room, "room for only " + std::to_string(room) + " of the " + std::to_string(maxClients) +
                " clients allowed: this process may open " + std::to_string(*openFiles) +
                " files and they need " + std::to_string(needed) +
                "; clients beyond that are refused (raise the limit with ulimit "
                "-n " +
                std::to_string(needed) + ", or lower OSTREL_MAX_CLIENTS)"};
}

ClientRoom RaiseOpenFileLimit(std::size_t maxClients) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return RoomForClients(maxClients, std::nullopt);
  const auto needed = static_cast<rlim_t>(FilesNeeded(maxClients));
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    // When setrlimit fails, `limit` keeps the values read above, so the room is counted from the
    // limit really in force.
    if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  if (limit.rlim_cur == RLIM_INFINITY) return RoomForClients(maxClients, std::nullopt);
  return RoomForClients(maxClients, static_cast<std::size_t>(limit.rlim_cur));
}

}  // namespace ostrel::detail::server
