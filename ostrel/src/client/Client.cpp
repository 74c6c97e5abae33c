/*
 * Runs blocking request-and-reply calls to one server over a single connection. A request method
 * passes an encoder to Impl::Request, which sends one frame and reads messages until the matching
 * reply, an error or the deadline. Updates that arrive in between are queued in order and handed
 * out later by NextUpdate or TakeReceivedUpdates. Connect has to succeed first: it settles the
 * encoding, empties the table of entry ids and learns the server's limits. The queue and the id
 * table have no lock here, so calls on one client must not overlap.
 */
#include "ostrel/client/Client.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <utility>

#include "client/CompactProtocol.h"
#include "client/Connection.h"
#include "client/Protocol.h"
#include "wire/CompactFormat.h"
#include "wire/Utf8.h"

namespace ostrel::client {
namespace {

using detail::Connection;
using detail::ServerMessage;
using Kind = ServerMessage::Kind;

std::string Seconds(Timeout timeout) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(timeout.count()) / 1000.0);
  return text;
}

// For a client without an Impl, which is one that was moved from. A client that merely has no open
// connection gets Impl::Closed() instead, with the connection's own reason.
Error NotConnected() { return Error{ErrorKind::kClosed, {}, "not connected"}; }

}  // namespace

// A value outside the enumerators leaves the switch and is named "unknown".
std::string_view ErrorKindName(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::kConnectFailed:
      return "connect_failed";
    case ErrorKind::kTimeout:
      return "timeout";
    case ErrorKind::kClosed:
      return "closed";
    case ErrorKind::kProtocol:
      return "protocol";
    case ErrorKind::kServer:
      return "server";
    case ErrorKind::kInvalidArgument:
      return "invalid_argument";
  }
  return "unknown";
}

// Everything a client owns, behind one pointer, so that a move hands over the connection together
// with its id table and queued updates. It outlives the connection: after Close the hello and the
// queued updates can still be read, until the next Connect resets them.
struct Client::Impl {
  Connection connection;
  Encoding encoding = Encoding::kJson;
  detail::CompactDecoder compact;  // the connection's table of entry ids
  HelloInfo hello;
  // Not reset by Connect, so ids keep rising across reconnects of the same Impl.
  std::int64_t nextId = 1;
  // One element per update message, oldest first.
  std::deque<std::vector<EntryValue>> updates;

  Error Closed() const { return Error{ErrorKind::kClosed, {}, connection.EndReason()}; }

  // The connection takes only frames of the encoding's kind.
  Result<ServerMessage> Decode(const Connection::Message& received) {
    // The compact decoder learns entry paths from the messages it reads, so each received message
    // has to pass through here in order, even one whose reply is then dropped. Skipping one could
    // leave later values without a path.
    return received.binary ? compact.Decode(received.data)
                           : detail::DecodeServerMessage(received.data);
  }

  // Takes every received message off the connection: updates are queued; the first reply
  // that `isReply` accepts is returned. Replies to earlier requests that timed out are
  // dropped here.
  template <typename IsReply>
  std::optional<Result<ServerMessage>> Drain(IsReply isReply) {
    // Stops at the accepted reply and leaves what follows it on the connection for the next call.
    // An empty optional means that no reply and no error was found; a filled one holds either the
    // reply or a decoding error.
    while (auto received = connection.PopMessage()) {
      auto message = Decode(*received);
      if (!message) return Result<ServerMessage>{std::move(message).error()};
      if (message->kind == Kind::kUpdate) {
        updates.push_back(std::move(message->entries));
      } else if (isReply(*message)) {
        return message;
      }
    }
    return std::nullopt;
  }

  // Waits for the first message `isReply` accepts.
  template <typename IsReply>
  Result<ServerMessage> Await(Connection::Deadline deadline, IsReply isReply,
                              const std::string& what, Timeout timeout) {
    // Drains before it waits, because the reply may have been received already. The deadline is a
    // fixed point in time, so a stream of updates cannot prolong the wait; `timeout` serves only
    // the error text.
    for (;;) {
      if (auto reply = Drain(isReply)) return std::move(*reply);
      if (!connection.WaitForMessage(deadline)) {
        // A false return from the wait can mean a lost connection as well as a passed deadline, so
        // this check comes before the timeout is reported.
        if (!connection.IsOpen()) return Closed();
        return Error{
            ErrorKind::kTimeout,
            {},
            "no answer from " + connection.Peer() + " to " + what + " within " + Seconds(timeout)};
      }
    }
  }

  // Sends one request and waits for its reply, which must be `expected` (or an error).
  Result<ServerMessage> Request(const std::string& op, std::string_view subject,
                                const std::function<std::string(std::int64_t, bool)>& encode,
                                Kind expected, Timeout timeout) {
    // The checks up to the size limit fail locally, before anything is sent.
    if (!connection.IsOpen()) return Closed();
    std::string what = op;
    // The table's text rule: a path that is not UTF-8 names nothing, and would break the
    // frame that carries it. Named repaired, so that the line itself stays UTF-8.
    if (!subject.empty()) what += " " + ostrel::detail::wire::RepairUtf8(subject);
    if (auto why = ostrel::detail::wire::CheckPathText(subject)) {
      return Error{ErrorKind::kInvalidArgument, "bad_path", *why};
    }
    // One deadline covers both the sending and the wait for the reply.
    const auto deadline = Connection::Clock::now() + timeout;
    const std::int64_t id = nextId++;
    const bool binary = encoding == Encoding::kCompact;
    const std::string text = encode(id, binary);
    // A limit of 0 turns the check off. With a limit of 1000, a frame of 1000 bytes is sent and
    // one of 1001 is refused.
    if (hello.limits.maxMessageBytes != 0 && text.size() > hello.limits.maxMessageBytes) {
      return Error{ErrorKind::kInvalidArgument,
                   {},
                   "the " + op + " request is " + std::to_string(text.size()) +
                       " bytes, over the server's limit of " +
                       std::to_string(hello.limits.maxMessageBytes)};
    }
    if (auto sent = connection.Send(text, deadline, binary); !sent) {
      return std::move(sent).error();
    }
    // A client has one request in flight, so an error without an id answers this one.
    auto reply = Await(
        deadline,
        [id](const ServerMessage& m) {
          // If request 7 timed out and request 8 is waiting, a late reply with id 7 fails this
          // test and is dropped. A message without an id never equals `id`.
          return m.id == id || (m.kind == Kind::kError && !m.id.has_value());
        },
        what, timeout);
    if (!reply) return reply;
    // Tested before the expected kind, since an error would otherwise be reported as a protocol
    // violation and lose the server's code and text.
    if (reply->kind == Kind::kError) {
      return Error{ErrorKind::kServer, reply->errorCode, reply->errorMessage};
    }
    if (reply->kind != expected) {
      return Error{
          ErrorKind::kProtocol, {}, "server answered " + what + " with \"" + reply->op + "\""};
    }
    return reply;
  }
};

Client::Client() : m_impl{std::make_unique<Impl>()} {}
// A moved-from client has nothing to close.
Client::~Client() {
  if (m_impl) Close();
}
// Leaves the source without an Impl, which is why the other methods test m_impl first.
Client::Client(Client&&) noexcept = default;
// Closes this client's own connection before taking over the other's. Without the self-assignment
// test, the client would close the very connection it should keep.
Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    if (m_impl) Close();
    m_impl = std::move(other.m_impl);
  }
  return *this;
}

// Can be called again on a connected or moved-from client. An old connection is closed first,
// before the deadline is computed, so that closing does not use up this call's timeout.
Result<HelloInfo> Client::Connect(std::string_view host, std::uint16_t port, Timeout timeout,
                                  Encoding encoding) {
  if (!m_impl) m_impl = std::make_unique<Impl>();
  Impl& s = *m_impl;
  if (s.connection.IsOpen()) Close();
  s.updates.clear();
  s.hello = HelloInfo{};
  // Entry ids belong to one connection. A table kept from the last one could give a value the
  // wrong path.
  s.compact = detail::CompactDecoder{};
  const auto deadline = Connection::Clock::now() + timeout;
  namespace wire = ostrel::detail::wire;
  const std::string_view offer =
      encoding == Encoding::kCompact ? wire::kCompactSubprotocol : std::string_view{};
  if (auto opened = s.connection.Open(std::string{host}, port, deadline, offer); !opened) {
    return std::move(opened).error();
  }
  // A server that does not speak the compact encoding names no subprotocol, and speaks JSON.
  s.encoding = s.connection.Subprotocol() == wire::kCompactSubprotocol ? Encoding::kCompact
                                                                       : Encoding::kJson;
  // Has to be set before the first Await, which already reads frames.
  s.connection.ExpectBinaryFrames(s.encoding == Encoding::kCompact);
  // The hello answers no request and is recognised by its kind alone. An error in its place is the
  // server's refusal.
  auto hello = s.Await(
      deadline,
      [](const ServerMessage& m) { return m.kind == Kind::kHello || m.kind == Kind::kError; },
      "the connection (hello)", timeout);
  // Each failure from here on closes the connection, so a failed Connect never leaves a half-open
  // client, and s.hello stays as reset above.
  if (!hello) {
    s.connection.Close(deadline);
    return std::move(hello).error();
  }
  if (hello->kind == Kind::kError) {
    s.connection.Close(deadline);
    return Error{ErrorKind::kServer, hello->errorCode, hello->errorMessage};
  }
  s.hello = std::move(hello->hello);
  return s.hello;
}

bool Client::IsConnected() const noexcept { return m_impl && m_impl->connection.IsOpen(); }

// The encoding the server agreed to, which can be JSON although Connect was asked for the compact
// one.
Encoding Client::CurrentEncoding() const noexcept {
  return m_impl ? m_impl->encoding : Encoding::kJson;
}

// The reference points into the Impl, so the next Connect changes what it shows, and destroying
// the client ends it. A moved-from client gets a shared empty value.
const HelloInfo& Client::Hello() const noexcept {
  static const HelloInfo kNone;
  return m_impl ? m_impl->hello : kNone;
}

const std::string& Client::Peer() const noexcept {
  static const std::string kNone;
  return m_impl ? m_impl->connection.Peer() : kNone;
}

// Returns the snapshot's entries. Updates that arrive before the snapshot are queued, not merged
// into it. An empty prefix is shown as "" in error texts, while the encoder still gets the empty
// prefix itself.
Result<std::vector<EntryValue>> Client::Subscribe(std::string_view prefix, Timeout timeout) {
  if (!m_impl) return NotConnected();
  auto reply = m_impl->Request(
      "subscribe", prefix.empty() ? "\"\"" : prefix,
      [prefix](std::int64_t id, bool compact) {
        return compact ? detail::EncodeCompactSubscribe(static_cast<std::uint64_t>(id), prefix)
                       : detail::EncodeSubscribe(id, prefix);
      },
      Kind::kSnapshot, timeout);
  if (!reply) return std::move(reply).error();
  return std::move(reply->entries);
}

// Updates already queued are kept, so NextUpdate can still return entries below this prefix
// afterwards.
Result<void> Client::Unsubscribe(std::string_view prefix, Timeout timeout) {
  if (!m_impl) return NotConnected();
  auto reply = m_impl->Request(
      "unsubscribe", prefix.empty() ? "\"\"" : prefix,
      [prefix](std::int64_t id, bool compact) {
        return compact ? detail::EncodeCompactUnsubscribe(static_cast<std::uint64_t>(id), prefix)
                       : detail::EncodeUnsubscribe(id, prefix);
      },
      Kind::kAck, timeout);
  if (!reply) return std::move(reply).error();
  return {};
}

// Returns the entries of one update message per call. Queued updates come first, whatever the
// timeout and even after the connection has ended.
Result<std::vector<EntryValue>> Client::NextUpdate(Timeout timeout) {
  if (!m_impl) return NotConnected();
  Impl& s = *m_impl;
  const auto deadline = Connection::Clock::now() + timeout;
  for (;;) {
    if (!s.updates.empty()) {
      std::vector<EntryValue> entries = std::move(s.updates.front());
      s.updates.pop_front();
      return entries;
    }
    // The test accepts no reply, so a filled result here can only be a decoding error. Replies
    // left over from timed-out requests are dropped on the way.
    if (auto stray = s.Drain([](const ServerMessage&) { return false; }); stray && !*stray) {
      return std::move(*stray).error();
    }
    if (!s.updates.empty()) continue;
    if (!s.connection.WaitForMessage(deadline)) {
      if (!s.connection.IsOpen()) return s.Closed();
      return Error{ErrorKind::kTimeout,
                   {},
                   "no update from " + s.connection.Peer() + " within " + Seconds(timeout)};
    }
  }
}

// Takes only what earlier calls have queued. It does not read the connection, so it never waits,
// and messages still lying there are left for the next call that drains.
std::vector<std::vector<EntryValue>> Client::TakeReceivedUpdates() {
  if (!m_impl) return {};
  std::vector<std::vector<EntryValue>> taken(std::make_move_iterator(m_impl->updates.begin()),
                                             std::make_move_iterator(m_impl->updates.end()));
  m_impl->updates.clear();
  return taken;
}

// Shared by both Set overloads. An empty `persistent` tells the encoder that the caller made no
// choice, which is not the same as false.
Result<void> Client::SetValue(std::string_view path, const Value& value,
                              std::optional<bool> persistent, Timeout timeout) {
  if (!m_impl) return NotConnected();
  if (value.type() == OSTREL_UNASSIGNED) {
    return Error{ErrorKind::kInvalidArgument,
                 {},
                 "cannot set " + std::string{path} + " to a value without a type"};
  }
  // A string that is not UTF-8 is sent repaired, as the table would hold it (wire/Utf8.h).
  std::shared_ptr<Value> repaired;
  if (value.IsString() && !ostrel::detail::wire::IsValidUtf8(value.GetString())) {
    repaired = Value::MakeString(ostrel::detail::wire::RepairUtf8(value.GetString()), value.time());
  }
  // `sent` refers either to the caller's value or to `repaired`, which is declared outside the if
  // so that it lives until Request has encoded it.
  const Value& sent = repaired ? *repaired : value;
  auto reply = m_impl->Request(
      "set", path,
      [path, &sent, persistent](std::int64_t id, bool compact) {
        return compact ? detail::EncodeCompactSet(static_cast<std::uint64_t>(id), path, sent,
                                                  persistent)
                       : detail::EncodeSet(id, path, sent, persistent);
      },
      Kind::kAck, timeout);
  if (!reply) return std::move(reply).error();
  return {};
}

Result<void> Client::Set(std::string_view path, const Value& value, Timeout timeout) {
  return SetValue(path, value, std::nullopt, timeout);
}

Result<void> Client::Set(std::string_view path, const Value& value, bool persistent,
                         Timeout timeout) {
  return SetValue(path, value, persistent, timeout);
}

Result<void> Client::SetPersistent(std::string_view path, bool persistent, Timeout timeout) {
  if (!m_impl) return NotConnected();
  auto reply = m_impl->Request(
      "persist", path,
      [path, persistent](std::int64_t id, bool compact) {
        return compact
                   ? detail::EncodeCompactPersist(static_cast<std::uint64_t>(id), path, persistent)
                   : detail::EncodePersist(id, path, persistent);
      },
      Kind::kAck, timeout);
  if (!reply) return std::move(reply).error();
  return {};
}

// The single entry comes in the message's `value` field, not in `entries` as for a snapshot.
Result<EntryValue> Client::Get(std::string_view path, Timeout timeout) {
  if (!m_impl) return NotConnected();
  auto reply = m_impl->Request(
      "get", path,
      [path](std::int64_t id, bool compact) {
        return compact ? detail::EncodeCompactGet(static_cast<std::uint64_t>(id), path)
                       : detail::EncodeGet(id, path);
      },
      Kind::kValue, timeout);
  if (!reply) return std::move(reply).error();
  return std::move(reply->value);
}

// The time runs from before encoding until the pong is decoded, so it includes the handling of
// updates that arrive ahead of the pong.
Result<std::chrono::nanoseconds> Client::Ping(Timeout timeout) {
  if (!m_impl) return NotConnected();
  const auto start = Connection::Clock::now();
  auto reply = m_impl->Request(
      "ping", {},
      [](std::int64_t id, bool compact) {
        return compact ? detail::EncodeCompactPing(static_cast<std::uint64_t>(id))
                       : detail::EncodePing(id);
      },
      Kind::kPong, timeout);
  if (!reply) return std::move(reply).error();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Connection::Clock::now() - start);
}

// Ends the connection but keeps the Impl, so the client can connect again. Later requests fail
// with kClosed.
void Client::Close(Timeout timeout) {
  if (!m_impl) return;
  m_impl->connection.Close(Connection::Clock::now() + timeout);
}

}  // namespace ostrel::client
