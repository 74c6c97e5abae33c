/*
 * Decides on plain values what an upgrade needs: which subprotocol to answer with and whether an
 * origin is allowed. The allow-list and the incoming origin go through the same NormalizeOrigin,
 * so OriginListed can compare them exactly.
 */
#include "server/foxglove/Handshake.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <boost/beast/http/rfc7230.hpp>

namespace ostrel::detail::server::foxglove {

std::optional<std::string> ChooseSubprotocol(const std::vector<std::string_view>& offers) {
  // The header may be repeated, so the fields are walked in order; the client's first supported
  // name wins, matched case-sensitively.
  for (const std::string_view field : offers) {
    for (const auto token : boost::beast::http::token_list{field}) {
      const std::string_view name{token.data(), token.size()};
      if (name == kSubprotocolV1 || name == kSubprotocolSdk) return std::string{name};
    }
  }
  return std::nullopt;
}

std::string NormalizeOrigin(std::string_view origin) {
  std::string out;
  out.reserve(origin.size());
  for (const char c : origin)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const std::size_t scheme = out.find("://");
  const std::size_t keep = scheme == std::string::npos ? 0 : scheme + 3;
  while (out.size() > keep && out.back() == '/') out.pop_back();
  return out;
}

std::vector<std::string> NormalizeOrigins(const std::vector<std::string>& origins) {
  std::vector<std::string> list;
  list.reserve(origins.size());
  for (const std::string& origin : origins) list.push_back(NormalizeOrigin(origin));
  return list;
}

bool OriginListed(const std::vector<std::string>& allowList, std::string_view origin) {
  const std::string normalized = NormalizeOrigin(origin);
  // Checked before the list, so even a listed "null" is refused.
  if (normalized == "null") return false;
  return std::find(allowList.begin(), allowList.end(), normalized) != allowList.end();
}

std::string MakeSessionId(std::uint64_t startNs, std::uint64_t random) {
  char text[40];
  // The mask holds the second part to eight digits: 16 + 1 + 8 characters and the terminator fit
  // in 40.
  std::snprintf(text, sizeof text, "%016llx-%08llx", static_cast<unsigned long long>(startNs),
                static_cast<unsigned long long>(random & 0xFFFFFFFFu));
  return text;
}

}  // namespace ostrel::detail::server::foxglove
