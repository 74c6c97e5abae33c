/*
 * Decides whether a request's Host and Origin headers name this server. The Host is split into
 * name and port, the port is compared with the one listened on, and the name is matched against
 * localhost, loopback, the listen address and the machine's host name. The Origin check builds on
 * the same verdict, and nothing is kept between calls.
 */
#include "server/HostCheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/asio/ip/address.hpp>

namespace ostrel::detail::server {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal also requires equal lengths, so a mere prefix doesn't match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

struct HostParts {
  std::string_view name;  // "[::1]" keeps its brackets
  std::string_view port;  // empty when absent
};

// Splits "[::1]:80" into "[::1]" and "80". An IPv6 address without brackets fails: "::1" yields an
// empty name. `parts` must come in fresh, since an absent port is left untouched, and is
// meaningful only on true.
bool SplitHost(std::string_view host, HostParts& parts) {
  if (host.empty()) return false;
  std::size_t nameEnd = 0;
  if (host.front() == '[') {
    nameEnd = host.find(']');
    if (nameEnd == std::string_view::npos) return false;
    ++nameEnd;
  } else {
    nameEnd = host.find(':');
    if (nameEnd == std::string_view::npos) nameEnd = host.size();
  }
  parts.name = host.substr(0, nameEnd);
  if (parts.name.empty()) return false;
  for (const char c : parts.name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '/' || c == '@') return false;
  }
  if (nameEnd == host.size()) return true;
  if (host[nameEnd] != ':') return false;
  parts.port = host.substr(nameEnd + 1);
  if (parts.port.empty()) return false;
  return std::all_of(parts.port.begin(), parts.port.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The address a name spells, brackets removed; nullopt-like false when it is no address.
bool ParseAddress(std::string_view name, boost::asio::ip::address& out) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  boost::system::error_code ec;
  out = boost::asio::ip::make_address(std::string{name}, ec);
  return !ec;
}

bool IsWildcard(std::string_view listenAddress) {
  boost::asio::ip::address addr;
  return ParseAddress(listenAddress, addr) && addr.is_unspecified();
}

bool NamesServer(const HostPolicy& policy, std::string_view name) {
  if (EqualsNoCase(name, "localhost")) return true;
  boost::asio::ip::address addr;
  const bool isAddress = ParseAddress(name, addr);
  // Addresses are compared parsed, so different spellings of one IPv6 address match. A wildcard
  // listener accepts every address, as it can be reached under any the machine has; a name that
  // parses as an address never falls through to the host name comparisons.
  if (isAddress) {
    if (addr.is_loopback()) return true;
    if (IsWildcard(policy.listenAddress)) return true;
    boost::asio::ip::address listen;
    if (ParseAddress(policy.listenAddress, listen) && listen == addr) return true;
    return false;
  }
  if (!policy.listenAddress.empty() && EqualsNoCase(name, policy.listenAddress)) return true;
  return !policy.hostname.empty() && EqualsNoCase(name, policy.hostname);
}

}  // namespace

HostVerdict CheckHost(const HostPolicy& policy, std::string_view host, bool present) {
  HostParts parts;
  if (!present || !SplitHost(host, parts)) return HostVerdict::kMalformed;
  if (!parts.port.empty()) {
    unsigned int port = 0;
    const auto result =
        std::from_chars(parts.port.data(), parts.port.data() + parts.port.size(), port);
    // A number too large for unsigned int counts as foreign, not malformed. A Host without a port
    // skips this check and is judged by name alone.
    if (result.ec != std::errc{} || port != policy.port) return HostVerdict::kForeign;
  }
  return NamesServer(policy, parts.name) ? HostVerdict::kAccepted : HostVerdict::kForeign;
}

bool IsOwnOrigin(const HostPolicy& policy, std::string_view origin, std::string_view host) {
  const std::string port = std::to_string(policy.port);
  for (const std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
    if (EqualsNoCase(origin, "http://" + std::string{name} + ":" + port)) return true;
  }
  return CheckHost(policy, host, true) == HostVerdict::kAccepted &&
         EqualsNoCase(origin, "http://" + std::string{host});
}

}  // namespace ostrel::detail::server
