/*
 * Keeps for each entry a sorted list of the clients whose prefixes cover its path. AddEntry tests
 * one new entry against every client, SetPrefixes one client against every known entry, so the two
 * may come in either order. Both record the outcome through Include, and ClientsOf just reads the
 * list.
 */
#include "server/fanout/Coverage.h"

#include <algorithm>

#include "wire/Paths.h"

namespace ostrel::detail::server {
namespace {

// ClientsOf returns a reference, so its empty answer must outlive the call.
const std::vector<std::uint32_t> kNoClients;

// Repeating a call changes nothing. Inserting at the lower bound keeps the order: client 3 put
// into {1, 5} gives {1, 3, 5}.
void Include(std::vector<std::uint32_t>& clients, std::uint32_t client, bool covered) {
  const auto it = std::lower_bound(clients.begin(), clients.end(), client);
  const bool present = it != clients.end() && *it == client;
  if (covered && !present) {
    clients.insert(it, client);
  } else if (!covered && present) {
    clients.erase(it);
  }
}

}  // namespace

bool Coverage::Covers(const std::vector<std::string>& prefixes, const std::string& path) const {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& prefix) { return wire::PrefixCovers(prefix, path); });
}

void Coverage::AddEntry(std::uint32_t entry, std::string path) {
  // Entry 4 in an empty table also makes slots 0 to 3, which stay unknown and are skipped by
  // SetPrefixes.
  if (entry >= m_entries.size()) m_entries.resize(std::size_t{entry} + 1);
  EntryCover& cover = m_entries[entry];
  if (cover.known) return;
  cover.known = true;
  cover.path = std::move(path);
  for (const auto& [client, prefixes] : m_clients) {
    if (Covers(prefixes, cover.path)) Include(cover.clients, client, true);
  }
}

void Coverage::SetPrefixes(std::uint32_t client, std::vector<std::string> prefixes) {
  auto it = std::find_if(m_clients.begin(), m_clients.end(),
                         [client](const auto& c) { return c.first == client; });
  if (it == m_clients.end()) {
    m_clients.emplace_back(client, std::move(prefixes));
    it = std::prev(m_clients.end());
  } else {
    it->second = std::move(prefixes);
  }
  for (EntryCover& cover : m_entries) {
    // A false result matters too: it removes the client from entries that only its old prefixes
    // covered.
    if (cover.known) Include(cover.clients, client, Covers(it->second, cover.path));
  }
}

void Coverage::RemoveClient(std::uint32_t client) {
  const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                               [client](const auto& c) { return c.first == client; });
  if (it == m_clients.end()) return;
  m_clients.erase(it);
  for (EntryCover& cover : m_entries) Include(cover.clients, client, false);
}

// The reference points into m_entries, so an AddEntry that grows the table can invalidate it.
const std::vector<std::uint32_t>& Coverage::ClientsOf(std::uint32_t entry) const noexcept {
  return entry < m_entries.size() ? m_entries[entry].clients : kNoClients;
}

}  // namespace ostrel::detail::server
