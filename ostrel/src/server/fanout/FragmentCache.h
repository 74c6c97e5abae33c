#pragma once

// Each entry's encoded text (a JSON update member, a Foxglove parameter), made once per
// value and shared by every client the value goes to.
//
// The store hands every reader the same shared Value until the value changes, so the Value
// a fragment was made from says whether it is current: the cache keeps it (so that its
// address cannot be reused) and encodes again only when a reader brings another one. Not
// thread-safe: the server's I/O thread uses it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Value.h"

namespace ostrel::detail::server {

class FragmentCache {
 public:
  using Encoder = std::string (*)(std::string_view path, const Value& value);

  explicit FragmentCache(Encoder encode) noexcept : m_encode{encode} {}

  /// The encoder's text for the entry at `index`; valid until the next call.
  std::string_view Fragment(std::uint32_t index, std::string_view path,
                            const std::shared_ptr<Value>& value);

 private:
  const Encoder m_encode;
  struct Cached {
    std::shared_ptr<Value> value;
    std::string text;
  };
  std::vector<Cached> m_cached;  // by entry index
};

}  // namespace ostrel::detail::server
