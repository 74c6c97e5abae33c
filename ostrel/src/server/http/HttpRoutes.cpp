/*
 * Decides what an HTTP request gets back: a text, JSON, HTML or file response from AnswerRequest,
 * or from ChooseUpgrade either a refusal or the endpoint and subprotocol of the WebSocket session
 * to make. Both begin with RefuseHost, so no path, file or upgrade is looked at for a request
 * whose Host is not accepted. Refusals are built by Error on top of TextResponse and take the
 * request's version and keep-alive wish. ChooseUpgrade makes no session itself; it reads the
 * session counts and leaves the hand-over to its caller.
 */
#include "server/http/HttpRoutes.h"

#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/version.hpp>

#include "server/PeerAddress.h"
#include "server/ServerState.h"
#include "server/foxglove/Handshake.h"
#include "server/http/Endpoints.h"
#include "server/http/StaticFiles.h"
#include "server/http/StatusReport.h"
#include "wire/CompactFormat.h"

namespace ostrel::detail::server {
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The shared base of the in-memory answers. It copies the request's keep-alive wish, so the header
// agrees with what the connection does after the write. These bodies describe the state of the
// moment, hence no-store.
HttpResponse TextResponse(const HttpRequest& req, http::status status, std::string_view type,
                          std::string body, const ServerState& state) {
  HttpResponse res{status, req.version()};
  res.set(http::field::server, state.Settings().serverName);
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Must follow the body, since it derives Content-Length from the body's size.
  res.prepare_payload();
  return res;
}

HttpResponse Error(const HttpRequest& req, http::status status, std::string line,
                   const ServerState& state) {
  return TextResponse(req, status, "text/plain; charset=utf-8", std::move(line) + "\n", state);
}

// What a client offers of the table protocol's subprotocols: whether it offers any
// subprotocol at all, and the first of ours in its order of preference.
struct TableOffer {
  bool offered = false;
  // Refers to one of the wire constants, not to the request's header, so it can outlive the
  // request.
  std::optional<std::string_view> chosen;
};

// Each header value is itself a comma-separated list, so both the values and their tokens are
// walked in order. An offer of "x, ostrel.json.v1, ostrel.compact.v1" sets offered at x and
// chooses JSON; the compact name after it no longer counts. With "x" alone, offered is true and
// chosen stays empty.
TableOffer ChooseTableSubprotocol(const std::vector<std::string_view>& offers) {
  TableOffer offer;
  for (const std::string_view field : offers) {
    for (const auto token : http::token_list{field}) {
      const std::string_view name{token.data(), token.size()};
      offer.offered = true;
      if (!offer.chosen && (name == wire::kCompactSubprotocol || name == wire::kJsonSubprotocol)) {
        offer.chosen =
            name == wire::kCompactSubprotocol ? wire::kCompactSubprotocol : wire::kJsonSubprotocol;
      }
    }
  }
  return offer;
}

// Gives an empty view both for a missing Host and for an empty one; RefuseHost tells the two apart
// with its own flag. The view points into the request and is valid only as long as that is.
std::string_view HostOf(const HttpRequest& req) {
  const auto it = req.find(http::field::host);
  return it == req.end() ? std::string_view{} : std::string_view{it->value()};
}

// The refusal for a request whose Host does not name this server.
std::optional<HttpResponse> RefuseHost(const HttpRequest& req, const ServerState& state) {
  const bool present = req.find(http::field::host) != req.end();
  switch (CheckHost(state.Settings().hosts, HostOf(req), present)) {
    case HostVerdict::kAccepted:
      return std::nullopt;
    case HostVerdict::kMalformed:
      return Error(req, http::status::bad_request,
                   "missing or malformed Host header (name the server, e.g. localhost:" +
                       std::to_string(state.Settings().hosts.port) + ")",
                   state);
    // Leaves the switch for the 403 below, which is thus also the answer to any verdict without a
    // case of its own.
    case HostVerdict::kForeign:
      break;
  }
  return Error(req, http::status::forbidden,
               "Host header does not name this server (use localhost:" +
                   std::to_string(state.Settings().hosts.port) + " or its listen address)",
               state);
}

// Works character by character on the input, so the ampersands it inserts are not escaped again.
// Single quotes pass unchanged: use the result in element text or double-quoted attributes only.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string InfoPage(const HttpRequest& req, const ServerState& state,
                     const std::filesystem::path& webRoot) {
  // The Host header is text the client sent, so it is escaped before it goes into the page, as the
  // name and the web root are.
  const std::string host = EscapeHtml(HostOf(req));
  const std::string name = EscapeHtml(state.Settings().serverName);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + name +
         "</title></head>\n<body><h1>" + name +
         "</h1>\n<p>This is an Ostrel table server. Clients connect with WebSocket to "
         "<code>ws://" +
         host +
         "/ws</code> and speak the JSON protocol described in <code>docs/protocol.md</code>."
         "</p>\n<p>Server state: <a href=\"/status\">/status</a>. No dashboard is installed "
         "in the web root (<code>" +
         EscapeHtml(webRoot.string()) +
         "</code>); set OSTREL_WEB_ROOT to a folder with an index.html to serve one.</p>\n"
         "</body></html>\n";
}

// Sends the file from disk rather than from a string. The body is opened first because the
// response is built around the open file, whose size then gives Content-Length.
http::message_generator FileResponse(const HttpRequest& req, const std::filesystem::path& file,
                                     const ServerState& state) {
  http::file_body::value_type body;
  beast::error_code ec;
  body.open(file.c_str(), beast::file_mode::scan, ec);
  // A file can vanish or be unreadable between being resolved and being opened; the client then
  // gets the same 404 as for a name that never existed.
  if (ec)
    return Error(req, http::status::not_found, "not found: " + std::string{req.target()}, state);
  // The first tuple builds the body, the second the header. The open file is moved, so the
  // response owns it until it has been written.
  http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                      std::make_tuple(http::status::ok, req.version())};
  res.set(http::field::server, state.Settings().serverName);
  res.set(http::field::content_type, ContentTypeFor(file));
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  return res;
}

}  // namespace

http::message_generator AnswerRequest(const HttpRequest& req, ServerState& state,
                                      const Endpoints& endpoints) {
  if (auto refusal = RefuseHost(req, state)) return std::move(*refusal);
  if (req.method() != http::verb::get) {
    HttpResponse res =
        Error(req, http::status::method_not_allowed, "only GET is served here", state);
    // HTTP requires a 405 to name the methods that are allowed. HEAD is refused here too.
    res.set(http::field::allow, "GET");
    return res;
  }
  const std::string_view target = req.target();
  // Cuts off query and fragment: "/status?x=1" gives "/status". Without either, find_first_of
  // returns npos and substr keeps the whole target.
  const std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path == "/status") {
    return TextResponse(req, http::status::ok, "application/json", StatusReport(state), state);
  }
  if (path == "/") {
    // Looked up on each request, so a dashboard installed while the server runs is served from the
    // next request on.
    if (auto index = ResolveStaticFile(endpoints.webRoot, "/index.html")) {
      return FileResponse(req, *index, state);
    }
    return TextResponse(req, http::status::ok, "text/html; charset=utf-8",
                        InfoPage(req, state, endpoints.webRoot), state);
  }
  // A plain GET of /ws goes straight to the 404, even if the web root holds a file of that name.
  if (path != "/ws") {
    if (auto file = ResolveStaticFile(endpoints.webRoot, target)) {
      return FileResponse(req, *file, state);
    }
  }
  return Error(req, http::status::not_found, "not found: " + std::string{path}, state);
}

std::variant<HttpResponse, UpgradeChoice> ChooseUpgrade(const HttpRequest& req, ServerState& state,
                                                        const Endpoints& endpoints,
                                                        const PeerAddress& peer) {
  if (auto refusal = RefuseHost(req, state)) return std::move(*refusal);
  std::vector<std::string_view> offers;
  // The header may occur several times; all its values are gathered in order. The views point into
  // req, which outlives their use here.
  const auto [first, last] = req.equal_range(http::field::sec_websocket_protocol);
  for (auto it = first; it != last; ++it) offers.emplace_back(it->value());
  const std::optional<std::string> subprotocol = foxglove::ChooseSubprotocol(offers);
  const TableOffer table = ChooseTableSubprotocol(offers);
  // Refuses only when something was offered and nothing of it is known. A client that offers
  // nothing passes and gets JSON.
  if (!subprotocol && table.offered && !table.chosen) {
    return Error(req, http::status::bad_request,
                 "no subprotocol offered is spoken here: this server speaks " +
                     std::string{wire::kCompactSubprotocol} + " and " +
                     std::string{wire::kJsonSubprotocol} + " at /ws (or JSON with none), " +
                     std::string{foxglove::kSubprotocolV1} + " and " +
                     std::string{foxglove::kSubprotocolSdk} + " at / or /ws",
                 state);
  }
  const std::string_view target = req.target();
  const std::string_view path = target.substr(0, target.find_first_of("?#"));
  // The root path is open only to a client with a Foxglove subprotocol; the table protocol is
  // spoken at /ws alone.
  if (path != "/ws" && !(subprotocol && path == "/")) {
    return Error(req, http::status::not_found,
                 "no WebSocket endpoint here; connect to /ws, or offer the subprotocol " +
                     std::string{foxglove::kSubprotocolV1} + " at / or /ws",
                 state);
  }
  if (req.method() != http::verb::get) {
    return Error(req, http::status::method_not_allowed, "a WebSocket upgrade must be a GET", state);
  }
  // A request without an Origin header passes, as programs other than browsers commonly send none.
  // The server's own origin passes for both protocols; the configured list of further origins is
  // consulted for Foxglove only.
  if (const auto origin = req.find(http::field::origin); origin != req.end()) {
    const bool own = IsOwnOrigin(state.Settings().hosts, origin->value(), HostOf(req));
    if (!own && subprotocol &&
        !foxglove::OriginListed(endpoints.foxglove->origins, origin->value())) {
      return Error(req, http::status::forbidden,
                   "Origin " + std::string{origin->value()} + " is not allowed for " +
                       *subprotocol + "; add it to " + std::string{foxglove::kOriginsVariable},
                   state);
    }
    if (!own && !subprotocol) {
      return Error(req, http::status::forbidden,
                   "Origin " + std::string{origin->value()} +
                       " is not this server's own; connect from a page it serves",
                   state);
    }
  }
  if (state.Stopping()) {
    return Error(req, http::status::service_unavailable, "the server is stopping", state);
  }
  const ServerLimits& limits = state.Settings().limits;
  // The count is taken before this client has a session, hence >=: with a limit of 2 and 2
  // connected, the third is refused.
  if (state.Sessions().SessionCount() >= limits.maxClients) {
    const std::string most = std::to_string(limits.maxClients);
    state.ReportRefusal("refused a client from " + peer.text + ": " + most +
                        " clients connected, the most allowed (OSTREL_MAX_CLIENTS)");
    return Error(req, http::status::service_unavailable,
                 "too many clients (" + most + " connected); close one and try again", state);
  }
  // A limit of 0 switches the check per address off.
  if (limits.maxClientsPerPeer != 0 &&
      state.Sessions().SessionsFrom(peer.address) >= limits.maxClientsPerPeer) {
    const std::string most = std::to_string(limits.maxClientsPerPeer);
    state.ReportRefusal("refused a client from " + peer.text + ": " + most + " clients from " +
                        peer.address +
                        " connected, the most one address may have (OSTREL_MAX_CLIENTS_PER_PEER)");
    return Error(req, http::status::service_unavailable,
                 "too many clients from " + peer.address + " (" + most +
                     " connected, the most one address may have); close one and try again",
                 state);
  }
  // A Foxglove subprotocol wins over a table one when the client offers both.
  if (subprotocol) return UpgradeChoice{UpgradeChoice::Endpoint::kFoxglove, *subprotocol};
  if (table.chosen == wire::kCompactSubprotocol) {
    return UpgradeChoice{UpgradeChoice::Endpoint::kTableCompact, std::string{*table.chosen}};
  }
  // Reached with the JSON name chosen or with nothing offered; the latter gives an empty
  // subprotocol, so that none is echoed.
  return UpgradeChoice{UpgradeChoice::Endpoint::kTableJson,
                       std::string{table.chosen.value_or(std::string_view{})}};
}

}  // namespace ostrel::detail::server
