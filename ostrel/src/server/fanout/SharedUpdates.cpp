#include "server/fanout/SharedUpdates.h"

#include <algorithm>

namespace ostrel::detail::server {

const SharedUpdates::Update* SharedUpdates::Find(
    std::string_view encoding, const std::vector<std::uint32_t>& entries) const noexcept {
  for (const Kept& kept : m_kept) {
    if (kept.encoding != encoding) continue;
    if (!kept.update.frame || kept.generation != m_generation || kept.entries != entries) {
      return nullptr;
    }
    return &kept.update;
  }
  return nullptr;
}

void SharedUpdates::Keep(std::string_view encoding, const std::vector<std::uint32_t>& entries,
                         Update update) {
  auto it = std::find_if(m_kept.begin(), m_kept.end(),
                         [encoding](const Kept& kept) { return kept.encoding == encoding; });
  if (it == m_kept.end()) it = m_kept.insert(m_kept.end(), Kept{std::string{encoding}, 0, {}, {}});
  // The old frame goes first, so that a list left half copied (out of memory) finds
  // nothing. Assigned in place: the list's storage is kept from frame to frame.
  it->update.frame.reset();
  it->entries.assign(entries.begin(), entries.end());
  it->generation = m_generation;
  it->update = std::move(update);
}

}  // namespace ostrel::detail::server
