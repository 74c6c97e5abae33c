#include "server/table/TableSession.h"

#include <algorithm>

#include <boost/beast/http/field.hpp>

#include "server/Limits.h"
#include "server/ServerState.h"
#include "server/Writable.h"
#include "server/table/StoreRequests.h"
#include "server/transport/WebSocketFrame.h"
#include "wire/Paths.h"

namespace ostrel::detail::server {
namespace websocket = boost::beast::websocket;

TableSession::TableSession(boost::asio::ip::tcp::socket&& socket,
                           std::shared_ptr<ServerState> state,
                           std::unique_ptr<TableEncoding> encoding, PeerAddress peer)
    : ClientSession{std::move(socket), std::move(state), std::move(peer)},
      m_encoding{std::move(encoding)} {}

void TableSession::DecorateAccept(websocket::response_type& res) const {
  if (!m_encoding->Subprotocol().empty()) {
    res.set(boost::beast::http::field::sec_websocket_protocol, m_encoding->Subprotocol());
  }
}

void TableSession::OnOpen() {
  const ServerLimits& limits = State().Settings().limits;
  HelloInfo hello{State().Settings().serverName, Id(), State().Rate().Seconds()};
  hello.maxEntries = limits.maxEntries;
  hello.maxSubscriptions = limits.maxSubscriptions;
  hello.maxClients = limits.maxClients;
  Send(m_encoding->Hello(hello), m_encoding->TextFrames());
}

void TableSession::OnMessage(std::string_view data, bool text) {
  if (text != m_encoding->TextFrames()) {
    return CloseWith(websocket::close_code::unknown_data, m_encoding->WrongFrameReason());
  }
  auto decoded = m_encoding->Decode(data);
  if (auto* error = std::get_if<RequestError>(&decoded)) {
    return Send(m_encoding->Error(*error), m_encoding->TextFrames());
  }
  const Request& req = std::get<Request>(decoded);
  switch (req.op) {
    case Op::kSubscribe:
      return Subscribe(req);
    case Op::kUnsubscribe:
      return Unsubscribe(req);
    case Op::kSet:
      return Answer(ApplySet(State().Instance(), req, State().Settings().limits.maxEntries), req);
    case Op::kGet:
      return Get(req);
    case Op::kPersist:
      return Answer(ApplyPersist(State().Instance(), req), req);
    case Op::kPing:
      return Send(m_encoding->Pong(req.id), m_encoding->TextFrames());
  }
}

void TableSession::Answer(const std::optional<RequestError>& refusal, const Request& req) {
  Send(refusal ? m_encoding->Error(*refusal) : m_encoding->Ack(req.id), m_encoding->TextFrames());
}

void TableSession::Subscribe(const Request& req) {
  if (std::find(m_subscriptions.begin(), m_subscriptions.end(), req.prefix) ==
      m_subscriptions.end()) {
    const std::size_t most = State().Settings().limits.maxSubscriptions;
    if (m_subscriptions.size() >= most) {
      return Send(m_encoding->Error({ErrorCode::kTooManySubscriptions, req.id,
                                     "already subscribed to " + std::to_string(most) +
                                         " prefixes, the most allowed; unsubscribe one first"}),
                  m_encoding->TextFrames());
    }
    m_subscriptions.push_back(req.prefix);
    // Changes are collected from here on, before the snapshot is read: a change in between
    // is in the snapshot and again in the next update, never lost.
    SetSubscriptions(m_subscriptions);
    m_checkCoverage = true;
  }
  std::vector<EntryInfo> entries;
  {
    const auto sets = State().HoldRecordedSets();
    entries = GetEntryInfo(State().Instance(), req.prefix);
  }
  std::vector<std::uint32_t> indices;
  indices.reserve(entries.size());
  for (const EntryInfo& e : entries) {
    indices.push_back(State().Track(e.entry, e.name));
    MarkKnown(indices.back());
  }
  Send(m_encoding->Snapshot(req.id, req.prefix, entries, indices), m_encoding->TextFrames());
}

void TableSession::Unsubscribe(const Request& req) {
  std::erase(m_subscriptions, req.prefix);
  SetSubscriptions(m_subscriptions);
  m_checkCoverage = true;
  Send(m_encoding->Ack(req.id), m_encoding->TextFrames());
}

void TableSession::Get(const Request& req) {
  auto found = AnswerGet(State().Instance(), req);
  if (auto* refusal = std::get_if<RequestError>(&found)) {
    return Send(m_encoding->Error(*refusal), m_encoding->TextFrames());
  }
  FoundEntry& entry = std::get<FoundEntry>(found);
  const EntryAnswer answer{State().Track(entry.handle, req.path), req.path, std::move(entry.value),
                           entry.writable, entry.persistent};
  Send(m_encoding->ValueReply(req.id, answer), m_encoding->TextFrames());
}

bool TableSession::Subscribed(std::string_view path) const {
  return std::any_of(
      m_subscriptions.begin(), m_subscriptions.end(),
      [path](const std::string& prefix) { return wire::PrefixCovers(prefix, path); });
}

bool TableSession::MarkKnown(std::uint32_t index) {
  if (index >= m_known.size()) m_known.resize(std::size_t{index} + 1, false);
  const bool known = m_known[index];
  m_known[index] = true;
  return known;
}

void TableSession::BuildUpdate(const std::vector<std::uint32_t>& changed) {
  // The subscriptions may have gone since the changes were collected; once an update has
  // taken every change collected before they did, what comes is covered.
  const std::vector<std::uint32_t>* entries = &changed;
  if (m_checkCoverage) {
    m_checkCoverage = false;
    m_covered.clear();
    for (const std::uint32_t index : changed) {
      if (Subscribed(State().Entries().At(index).path)) m_covered.push_back(index);
    }
    entries = &m_covered;
  }
  if (entries->empty()) return;
  // Another client due with the same entries from the same collection, which knew them all
  // as this one does, had the same update built: it goes as it was framed.
  const bool knowsAll = std::all_of(entries->begin(), entries->end(), [this](std::uint32_t index) {
    return index < m_known.size() && m_known[index];
  });
  SharedUpdates& shared = State().Updates();
  if (knowsAll) {
    if (const SharedUpdates::Update* update = shared.Find(m_encoding->ProtocolName(), *entries)) {
      SendFramed(update->frame);
      Changes().AddSent(update->values);
      return;
    }
  }
  const std::uint64_t sent = BuildOwnUpdate(*entries);
  Changes().AddSent(sent);
}

std::uint64_t TableSession::BuildOwnUpdate(const std::vector<std::uint32_t>& entries) {
  const InstanceHandle instance = State().Instance();
  std::uint64_t sent = 0;
  bool announced = false;
  bool split = false;
  for (const std::uint32_t index : entries) {
    const TrackedEntry& entry = State().Entries().At(index);
    const std::shared_ptr<Value> value = GetEntryValue(entry.handle);
    if (!value) continue;
    std::optional<bool> writable;
    if (!MarkKnown(index)) writable = IsWritable(instance, entry.handle, entry.path);
    announced = announced || writable.has_value();
    // The encoding shares what it makes of the value with every client it goes to; only
    // "writable" is this client's, and the persistent flag, which may change while the
    // value does not, is read now.
    m_encoding->AddChange(index, entry.path, value, writable, GetEntryPersistent(entry.handle));
    ++sent;
    if (m_encoding->UpdateBytes() >= kUpdateSplitBytes) {
      Send(m_encoding->FinishUpdate(), m_encoding->TextFrames());
      split = true;
    }
  }
  if (m_encoding->UpdateEmpty()) return sent;
  auto frame = std::make_shared<const std::string>(
      FrameMessage(m_encoding->FinishUpdate(), m_encoding->TextFrames()));
  // Kept for the clients due with the same entries: all of the update in one frame, with
  // nothing in it that only this client is told (an announcement).
  if (!announced && !split)
    State().Updates().Keep(m_encoding->ProtocolName(), entries, {frame, sent});
  SendFramed(std::move(frame));
  return sent;
}

}  // namespace ostrel::detail::server
