#pragma once

// The process's open-file limit against the clients a server may take: each client holds
// two descriptors (its socket, and the duplicate its send workers write on), and the rest of
// the process needs a few of its own (listener, persistence, recordings, libraries, plain
// HTTP requests).

#include <cstddef>
#include <optional>
#include <string>

namespace ostrel::detail::server {

/// Descriptors the process keeps besides its clients'.
inline constexpr std::size_t kReservedFiles = 64;

/// Descriptors a server of `maxClients` clients needs.
constexpr std::size_t FilesNeeded(std::size_t maxClients) noexcept {
  return 2 * maxClients + kReservedFiles;
}

/// How many clients `openFiles` descriptors leave room for.
constexpr std::size_t ClientsServed(std::size_t openFiles) noexcept {
  return openFiles > kReservedFiles ? (openFiles - kReservedFiles) / 2 : 0;
}

/// The clients a server takes at once, and what it says when that is fewer than it was
/// asked to take.
struct ClientRoom {
  std::size_t maxClients = 0;
  /// One line naming the shortfall and what to do about it; empty when there is none.
  std::string shortfall;
};

/// The room for `maxClients` clients with at most `openFiles` descriptors (nullopt: no
/// limit): all of them, or as many as fit (at least one) and the line saying so.
ClientRoom RoomForClients(std::size_t maxClients, std::optional<std::size_t> openFiles);

/// Raises the process's soft open-file limit to what `maxClients` need, as far as its hard
/// limit lets it (never lowers it), and returns RoomForClients for the limit then in force.
ClientRoom RaiseOpenFileLimit(std::size_t maxClients);

}  // namespace ostrel::detail::server
