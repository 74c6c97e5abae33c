/*
 * Reads a socket's remote endpoint and renders it as text, with and without the port.
 */
#include "server/PeerAddress.h"

namespace ostrel::detail::server {

PeerAddress PeerOf(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return {};
  auto address = peer.address();
  // Unmapped before either text is built, so that both show the IPv4 form without brackets.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  PeerAddress out;
  out.address = address.to_string();
  out.text =
      (address.is_v6() ? "[" + out.address + "]" : out.address) + ":" + std::to_string(peer.port());
  return out;
}

}  // namespace ostrel::detail::server
