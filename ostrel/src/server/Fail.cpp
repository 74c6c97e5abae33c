#include "server/Fail.h"

#include <cstdio>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace ostrel::detail::server {

void fail(boost::system::error_code ec, const char* what) {
  namespace net = boost::asio;
  namespace beast = boost::beast;
  if (ec == net::error::operation_aborted || ec == beast::websocket::error::closed ||
      ec == net::error::eof || ec == beast::http::error::end_of_stream ||
      ec == net::error::connection_reset || ec == net::error::broken_pipe ||
      ec == net::error::not_connected || ec == beast::error::timeout ||
      ec == beast::http::error::partial_message) {
    return;
  }
  // A client's protocol violation (bad UTF-8, oversized message, bad frame) is answered
  // with the matching close code; it is the client's fault, not the server's news.
  if (ec.category() == make_error_code(beast::websocket::error::closed).category()) return;
  std::fprintf(stderr, "ostrel: server: %s: %s\n", what, ec.message().c_str());
}

}  // namespace ostrel::detail::server
