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
  enum class Endpoint { kTableJson, kTableCompact, kFoxglove };
  Endpoint endpoint = Endpoint::kTableJson;
  /// The subprotocol the client chose, to echo; empty when it offered none (JSON).
  std::string subprotocol;
};

/// The refusal of an upgrade request from `peer` (wrong path, Host, Origin, too many
/// clients in all or from its address), or the protocol of the session it becomes. A
/// client offering a Foxglove subprotocol gets a Foxglove session at / or /ws; any other
/// upgrade is the server's own protocol, at /ws: compact when the client offers
/// ostrel.compact.v1 before ostrel.json.v1, JSON when it offers the latter first or no
/// subprotocol at all. Offers of none the server speaks are answered 400, naming those it does. A
/// refusal for want of room is also told on standard error (RefusalLog keeps a crowd to a few
/// lines).
std::variant<HttpResponse, UpgradeChoice> ChooseUpgrade(const HttpRequest& req, ServerState& state,
                                                        const Endpoints& endpoints,
                                                        const PeerAddress& peer);

}  // namespace ostrel::detail::server
