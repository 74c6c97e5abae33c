#pragma once

// Who is at the other end of a connection, as the server names it: the address alone (what
// the limit of clients per peer counts) and with its port (what /status and log lines say).

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace ostrel::detail::server {

struct PeerAddress {
  /// "127.0.0.1", "::1"; empty when the socket has no peer any more.
  std::string address;
  /// "127.0.0.1:50312", "[::1]:50312"; empty as `address` is.
  std::string text;
};

/// The peer of a connected socket (IPv4-mapped IPv6 addresses as IPv4, so that one machine
/// counts as one whichever way it came in).
PeerAddress PeerOf(const boost::asio::ip::tcp::socket& socket);

}  // namespace ostrel::detail::server
