/*
 * Keeps the last encoded text of each entry, so that one value is encoded once however often it is
 * asked for.
 */
#include "server/fanout/FragmentCache.h"

namespace ostrel::detail::server {

std::string_view FragmentCache::Fragment(std::uint32_t index, std::string_view path,
                                         const std::shared_ptr<Value>& value) {
  if (index >= m_cached.size()) m_cached.resize(std::size_t{index} + 1);
  Cached& cached = m_cached[index];
  // Compares pointers, not contents: an equal value in a new object is encoded again.
  if (cached.value != value) {
    cached.text = m_encode(path, *value);
    cached.value = value;
  }
  return cached.text;
}

}  // namespace ostrel::detail::server
