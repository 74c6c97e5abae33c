/*
 * Carries one client's conversation: a hello on opening, a reply to each request, and updates for
 * the entries its prefixes cover. A subscribe records the prefix, then reads and sends a snapshot;
 * BuildUpdate later turns the changed indices it is given into update messages. Both paths share
 * m_subscriptions, which decides what updates may carry, and m_known, which decides whether an
 * entry's writability goes with them.
 */
#include "server/json/JsonSession.h"

#include <algorithm>

#include "server/Limits.h"
#include "server/ServerState.h"
#include "server/Writable.h"
#include "server/json/StoreRequests.h"

namespace ostrel::detail::server {
namespace websocket = boost::beast::websocket;

JsonSession::JsonSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
                         std::shared_ptr<JsonShared> shared, PeerAddress peer)
    : ClientSession{std::move(socket), std::move(state), std::move(peer)},
      m_shared{std::move(shared)} {}

void JsonSession::OnOpen() {
  const ServerLimits& limits = State().Settings().limits;
  HelloInfo hello{State().Settings().serverName, Id(), State().Rate().Seconds()};
  hello.maxEntries = limits.maxEntries;
  hello.maxSubscriptions = limits.maxSubscriptions;
  hello.maxClients = limits.maxClients;
  Send(EncodeHello(hello));
}

void JsonSession::OnMessage(std::string_view data, bool text) {
  if (!text) {
    return CloseWith(websocket::close_code::unknown_data, "binary frames are not supported");
  }
  auto decoded = m_decoder.Decode(data);
  // A request that cannot be decoded gets an error reply and the session goes on; of the checks
  // here, only the one for binary frames closes the connection.
  if (auto* error = std::get_if<RequestError>(&decoded)) {
    return Send(EncodeError(error->code, error->id, error->message));
  }
  const Request& req = std::get<Request>(decoded);
  switch (req.op) {
    case Op::kSubscribe:
      return Subscribe(req);
    case Op::kUnsubscribe:
      return Unsubscribe(req);
    case Op::kSet:
      return Send(ApplySet(State().Instance(), req, State().Settings().limits.maxEntries));
    case Op::kGet:
      return Send(AnswerGet(State().Instance(), req));
    case Op::kPersist:
      return Send(ApplyPersist(State().Instance(), req));
    case Op::kPing:
      return Send(EncodePong(req.id));
  }
}

void JsonSession::Subscribe(const Request& req) {
  // A prefix already held skips the limit and the list, but still gets a fresh snapshot below.
  if (std::find(m_subscriptions.begin(), m_subscriptions.end(), req.prefix) ==
      m_subscriptions.end()) {
    const std::size_t most = State().Settings().limits.maxSubscriptions;
    if (m_subscriptions.size() >= most) {
      return Send(EncodeError(ErrorCode::kTooManySubscriptions, req.id,
                              "already subscribed to " + std::to_string(most) +
                                  " prefixes, the most allowed; unsubscribe one first"));
    }
    m_subscriptions.push_back(req.prefix);
    // Changes are collected from here on, before the snapshot is read: a change in between
    // is in the snapshot and again in the next update, never lost.
    SetSubscriptions(m_subscriptions);
  }
  std::vector<EntryInfo> entries;
  {
    const auto sets = State().HoldRecordedSets();
    entries = GetEntryInfo(State().Instance(), req.prefix);
  }
  for (const EntryInfo& e : entries) MarkKnown(State().Track(e.entry, e.name));
  Send(EncodeSnapshot(req.id, req.prefix, entries));
}

void JsonSession::Unsubscribe(const Request& req) {
  // Unsubscribing from a prefix that is not held is acknowledged too. m_known is left alone, so a
  // later update does not repeat the writability.
  std::erase(m_subscriptions, req.prefix);
  SetSubscriptions(m_subscriptions);
  Send(EncodeAck(req.id));
}

bool JsonSession::Subscribed(std::string_view path) const {
  return std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                     [path](const std::string& prefix) { return PrefixCovers(prefix, path); });
}

bool JsonSession::MarkKnown(std::uint32_t index) {
  // Index 7 with 3 flags grows the list to 8, the new ones false. Widening before adding 1 keeps
  // the largest 32-bit index from wrapping to 0.
  if (index >= m_known.size()) m_known.resize(std::size_t{index} + 1, false);
  const bool known = m_known[index];
  m_known[index] = true;
  return known;
}

void JsonSession::BuildUpdate(const std::vector<std::uint32_t>& changed) {
  const InstanceHandle instance = State().Instance();
  UpdateBuilder update;
  std::uint64_t sent = 0;
  for (const std::uint32_t index : changed) {
    const TrackedEntry& entry = State().Entries().At(index);
    // The subscription may have gone since the change was collected.
    if (!Subscribed(entry.path)) continue;
    const std::shared_ptr<Value> value = GetEntryValue(entry.handle);
    // Skipped before MarkKnown, so that this pass does not use up the one time the writability is
    // given.
    if (!value) continue;
    std::optional<bool> writable;
    if (!MarkKnown(index)) writable = IsWritable(instance, entry.handle, entry.path);
    // Encoded once for every client this value goes to; only "writable" is this client's,
    // and the persistent flag, which may change while the value does not, is read now.
    update.AddEncoded(m_shared->fragments.Fragment(index, entry.path, value), writable,
                      GetEntryPersistent(entry.handle));
    ++sent;
    // Checked after adding, so a message can pass the limit by part of its last entry. Finish
    // empties the builder, and the next entry opens a new message.
    if (update.Size() >= kUpdateSplitBytes) Send(update.Finish());
  }
  // Nothing is left to send when the entries were skipped or the last one just filled a message.
  if (!update.Empty()) Send(update.Finish());
  Changes().AddSent(sent);
}

}  // namespace ostrel::detail::server
