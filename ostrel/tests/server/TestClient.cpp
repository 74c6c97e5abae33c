#include "TestClient.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "wire/ExactJson.h"

namespace ostrel::testing {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;

HttpResult HttpRequest(unsigned int port, std::string_view method, std::string_view target,
                       const Headers& headers, std::optional<std::string> host) {
  net::io_context ioc;
  beast::tcp_stream stream{ioc};
  const tcp::endpoint endpoint{net::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port)};
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  const std::string hostValue = host.value_or("127.0.0.1:" + std::to_string(port));
  if (!hostValue.empty()) req.set(http::field::host, hostValue);
  for (const auto& [name, value] : headers) req.set(name, value);
  req.keep_alive(false);
  req.prepare_payload();

  HttpResult result;
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  stream.expires_after(kNetWait);
  stream.async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) return;
    stream.expires_after(kNetWait);
    http::async_write(stream, req, [&](beast::error_code wec, std::size_t) {
      if (wec) return;
      stream.expires_after(kNetWait);
      http::async_read(stream, buffer, res, [&](beast::error_code rec, std::size_t) {
        if (rec) return;
        result.status = static_cast<int>(res.result_int());
        result.contentType = std::string{res[http::field::content_type]};
        result.body = res.body();
      });
    });
  });
  ioc.run();
  return result;
}

WsClient::WsClient(unsigned int port, ClientOptions options) : m_ws{m_ioc} {
  auto& socket = beast::get_lowest_layer(m_ws).socket();
  beast::error_code ec;
  socket.open(tcp::v4(), ec);
  if (ec) return;
  if (options.receiveBuffer > 0) {
    socket.set_option(net::socket_base::receive_buffer_size(options.receiveBuffer), ec);
  }
  if (!options.sourceAddress.empty()) {
    socket.bind(tcp::endpoint{net::ip::make_address(options.sourceAddress), 0}, ec);
    if (ec) return;
  }
  const tcp::endpoint endpoint{net::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port)};
  bool done = false;
  beast::error_code result;
  beast::get_lowest_layer(m_ws).async_connect(endpoint, [&](beast::error_code e) {
    result = e;
    done = true;
  });
  if (!Await(done, kNetWait) || result) return;

  m_ws.set_option(
      websocket::stream_base::decorator([headers = options.headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) {
          if (value.empty()) {
            req.erase(name);
          } else {
            req.set(name, value);
          }
        }
      }));
  websocket::response_type res;
  done = false;
  m_ws.async_handshake(res, "127.0.0.1:" + std::to_string(port), options.target,
                       [&](beast::error_code e) {
                         result = e;
                         done = true;
                       });
  if (!Await(done, kNetWait)) return;
  if (result) {
    m_refusedStatus = static_cast<int>(res.result_int());
    return;
  }
  m_ws.text(true);
  m_connected = true;
}

WsClient::~WsClient() { Drop(); }

void WsClient::Drop() {
  beast::error_code ignored;
  beast::get_lowest_layer(m_ws).socket().close(ignored);
  m_connected = false;
}

bool WsClient::Await(bool& done, std::chrono::milliseconds timeout) {
  m_ioc.restart();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && m_ioc.run_one_until(deadline) > 0) {
  }
  if (done) return true;
  // Out of time: end the connection, and let the cancelled operation finish.
  Drop();
  m_ioc.restart();
  m_ioc.run();
  return false;
}

bool WsClient::Send(std::string_view text) {
  if (!m_connected) return false;
  m_ws.text(true);
  bool done = false;
  beast::error_code result;
  m_ws.async_write(net::buffer(text), [&](beast::error_code e, std::size_t) {
    result = e;
    done = true;
  });
  return Await(done, kNetWait) && !result;
}

bool WsClient::SendBinary(std::string_view data) {
  if (!m_connected) return false;
  m_ws.binary(true);
  bool done = false;
  beast::error_code result;
  m_ws.async_write(net::buffer(data), [&](beast::error_code e, std::size_t) {
    result = e;
    done = true;
  });
  const bool ok = Await(done, kNetWait) && !result;
  m_ws.text(true);
  return ok;
}

std::optional<std::string> WsClient::ReadText(std::chrono::milliseconds timeout) {
  if (!m_connected) return std::nullopt;
  bool done = false;
  beast::error_code result;
  m_buffer.clear();
  m_ws.async_read(m_buffer, [&](beast::error_code e, std::size_t) {
    result = e;
    done = true;
  });
  if (!Await(done, timeout)) return std::nullopt;
  if (result) {
    m_lastError = result.message();
    // The close frame may have arrived even when answering it failed (the server may
    // already have dropped the connection).
    if (m_ws.reason().code != websocket::close_code::none) {
      m_closeCode = static_cast<int>(m_ws.reason().code);
      m_closeReason = m_ws.reason().reason.c_str();
    }
    m_connected = false;
    return std::nullopt;
  }
  return beast::buffers_to_string(m_buffer.cdata());
}

std::optional<json::object> WsClient::Read(std::chrono::milliseconds timeout) {
  const std::optional<std::string> text = ReadText(timeout);
  if (!text) return std::nullopt;
  json::value doc;
  std::string error;
  const bool parsed = detail::wire::ParseJsonExact(*text, doc, error);
  EXPECT_TRUE(parsed) << "server sent invalid JSON (" << error << "): " << *text;
  EXPECT_TRUE(doc.is_object()) << "server sent a non-object: " << *text;
  if (!parsed || !doc.is_object()) return std::nullopt;
  return std::move(doc.get_object());
}

std::optional<json::object> WsClient::ReadUntil(
    std::string_view key, const std::function<bool(const json::value&)>& matches,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::optional<json::object> msg = Read(left);
    if (!msg) return std::nullopt;
    const json::value* got = msg->if_contains(key);
    if (got != nullptr && matches(*got)) return msg;
  }
}

std::optional<json::object> WsClient::ReadOp(std::string_view op,
                                             std::chrono::milliseconds timeout) {
  return ReadUntil(
      "op", [op](const json::value& v) { return v.is_string() && v.get_string() == op; }, timeout);
}

std::optional<json::object> WsClient::Call(std::string_view request, std::int64_t id) {
  if (!Send(request)) return std::nullopt;
  return ReadUntil(
      "id", [id](const json::value& v) { return v.is_int64() && v.get_int64() == id; }, kNetWait);
}

std::string DoubleLiteral(double value) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace ostrel::testing
