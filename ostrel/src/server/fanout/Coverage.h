#pragma once

// Which clients' subscriptions cover which entries, worked out when a client's prefixes
// change and when an entry is first tracked, so that handing out a change costs one look-up
// and no prefix comparison.
//
// Clients are known by a small key the session registry gives them, entries by their
// tracked index (TrackedEntries). Not thread-safe: the server's I/O thread uses it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::detail::server {

class Coverage {
 public:
  /// Notes the entry at `entry` with path `path` and which clients cover it; an entry noted
  /// already keeps what it had.
  void AddEntry(std::uint32_t entry, std::string path);
  /// Replaces the prefixes of `client` (a new client is added) and works out again which
  /// entries it covers.
  void SetPrefixes(std::uint32_t client, std::vector<std::string> prefixes);
  /// Forgets the client: it covers nothing any more.
  void RemoveClient(std::uint32_t client);

  /// The clients covering the entry, in ascending key order; empty for an unknown entry.
  const std::vector<std::uint32_t>& ClientsOf(std::uint32_t entry) const noexcept;

 private:
  struct EntryCover {
    std::string path;
    bool known = false;
    std::vector<std::uint32_t> clients;  // sorted
  };

  bool Covers(const std::vector<std::string>& prefixes, const std::string& path) const;

  std::vector<EntryCover> m_entries;  // by entry index
  std::vector<std::pair<std::uint32_t, std::vector<std::string>>> m_clients;
};

}  // namespace ostrel::detail::server
