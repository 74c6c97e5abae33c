#pragma once

// The answers to plain HTTP requests and the checks an upgrade to WebSocket must pass.

#include <optional>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ostrel::detail::server {

class ServerState;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

/// The response to a request that is not an upgrade: /, /status, static files, errors.
boost::beast::http::message_generator AnswerRequest(const HttpRequest& req, ServerState& state);

/// The refusal of an upgrade request (wrong path, Host, Origin, too many clients), or
/// nullopt when the WebSocket handshake may go ahead.
std::optional<HttpResponse> RefuseUpgrade(const HttpRequest& req, ServerState& state);

}  // namespace ostrel::detail::server
