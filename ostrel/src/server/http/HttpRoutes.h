#pragma once

// The answers to plain HTTP requests and the checks an upgrade to WebSocket must pass.

#include <string>
#include <variant>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ostrel::detail::server {

class ServerState;
struct PeerAddress;
struct Endpoints;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

/// The response to a request that is not an upgrade: /, /status, static files, errors.
boost::beast::http::message_generator AnswerRequest(const HttpRequest& req, ServerState& state,
                                                    const Endpoints& endpoints);

/// An upgrade that may go ahead, and the protocol it speaks.
struct UpgradeChoice {
  /// The Foxglove subprotocol to echo, or empty for the server's own protocol.
  std::string subprotocol;
};

/// The refusal of an upgrade request from `peer` (wrong path, Host, Origin, too many
/// clients in all or from its address), or the protocol of the session it becomes. A
/// client offering a Foxglove subprotocol gets a Foxglove session at / or /ws; any other
/// upgrade is the server's own protocol, at /ws. A refusal for want of room is also told
/// on standard error (RefusalLog keeps a crowd to a few lines).
std::variant<HttpResponse, UpgradeChoice> ChooseUpgrade(const HttpRequest& req, ServerState& state,
                                                        const Endpoints& endpoints,
                                                        const PeerAddress& peer);

}  // namespace ostrel::detail::server
