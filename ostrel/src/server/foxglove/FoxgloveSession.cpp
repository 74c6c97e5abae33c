#include "server/foxglove/FoxgloveSession.h"

#include <algorithm>

#include "server/ServerState.h"
#include "server/Writable.h"
#include "server/foxglove/FoxgloveLimits.h"
#include "server/foxglove/ParameterRules.h"
#include "server/foxglove/Playback.h"
#include "serverlink/RemoteSet.h"
#include "serverlink/RemoteWrites.h"
#include "wire/Paths.h"
#include "wire/ProtocolLimits.h"

namespace ostrel::detail::server::foxglove {
namespace beast = boost::beast;
namespace net = boost::asio;
using wire::NormalizePath;

FoxgloveSession::FoxgloveSession(net::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
                                 std::shared_ptr<FoxgloveShared> shared, PeerAddress peer,
                                 std::string subprotocol, WallClock wallClock)
    : ClientSession{std::move(socket), std::move(state), std::move(peer)},
      m_shared{std::move(shared)},
      m_subprotocol{std::move(subprotocol)},
      m_wallClock{std::move(wallClock)} {}

void FoxgloveSession::DecorateAccept(beast::websocket::response_type& res) const {
  // Browsers fail the handshake unless the chosen subprotocol is echoed.
  res.set(beast::http::field::sec_websocket_protocol, m_subprotocol);
}

std::size_t FoxgloveSession::MaxMessageBytes() const { return kMaxClientMessageBytes; }

void FoxgloveSession::OnOpen() {
  Changes().SetListedSubscriptions({});
  // Changes are collected from here on, before the tree is read: a change in between is in
  // the first state sent and again in the next update, never lost.
  SetSubscriptions({""});
  const ServerInfo info{State().Settings().serverName, m_shared->runId, wire::kProtocolVersion,
                        State().Rate().Seconds()};
  PlaybackFanout* playback = State().Playback();
  if (playback != nullptr) {
    PlaybackLink& link = playback->Link();
    Send(EncodePlaybackServerInfo(info, {link.DataStartNs(), link.DataEndNs()}));
    // The viewer's timeline starts where playback was last told to be; a tick told before
    // that and still on its way is stale by then.
    const PlaybackMark told = link.LastTold();
    Send(EncodeTime(told.timeNs), false);
    m_playbackRelay.Joined(told.sequence);
    playback->Watch(std::static_pointer_cast<FoxgloveSession>(shared_from_this()));
  } else {
    Send(EncodeServerInfo(info));
  }
  ChannelCatalog& catalog = m_shared->catalog;
  std::vector<CatalogEntry> entries;
  for (const EntryInfo& e : GetEntryInfo(State().Instance(), "")) {
    const std::uint32_t index = State().Track(e.entry, e.name);
    if (catalog.TypeOf(index) == e.type) continue;
    entries.push_back({index, e.name, e.type, (e.listenerFlags & kNotifyRemote) != 0});
  }
  catalog.Add(entries);
  PrunePayloads();
  SyncAdvertisements();
  // The protocol wants an advertise at the start, even of no channel.
  if (catalog.Channels().empty()) Send(R"({"op":"advertise","channels":[]})");
}

void FoxgloveSession::OnMessage(std::string_view data, bool text) {
  if (!text) return OnBinary(data);
  auto decoded = DecodeClientMessage(data);
  if (auto* problem = std::get_if<ClientProblem>(&decoded)) {
    return SendStatus(problem->level, problem->message);
  }
  // Another session may have changed the catalog since this one last sent an update.
  SyncAdvertisements();
  const ClientMessage& msg = std::get<ClientMessage>(decoded);
  switch (msg.op) {
    case ClientOp::kSubscribe:
      return Subscribe(msg);
    case ClientOp::kUnsubscribe:
      return Unsubscribe(msg);
    case ClientOp::kGetParameters:
      return GetParameters(msg);
    case ClientOp::kSetParameters:
      return SetParameters(msg);
    case ClientOp::kSubscribeParameterUpdates:
      return SubscribeParameterUpdates(msg, true);
    case ClientOp::kUnsubscribeParameterUpdates:
      return SubscribeParameterUpdates(msg, false);
  }
}

namespace {

PlaybackStatusByte StatusOf(PlaybackPhase phase) {
  switch (phase) {
    case PlaybackPhase::kPlaying:
      return PlaybackStatusByte::kPlaying;
    case PlaybackPhase::kPaused:
      return PlaybackStatusByte::kPaused;
    case PlaybackPhase::kEnded:
      return PlaybackStatusByte::kEnded;
  }
  return PlaybackStatusByte::kPaused;
}

std::string EncodeState(const PlaybackState& state, std::string_view requestId) {
  return EncodePlaybackState({StatusOf(state.phase), state.timeNs, static_cast<float>(state.speed),
                              state.didSeek, requestId});
}

}  // namespace

void FoxgloveSession::OnBinary(std::string_view data) {
  PlaybackFanout* playback = State().Playback();
  if (playback == nullptr) {
    // The app would only reconnect after a close: say so and go on.
    return SendStatus(StatusLevel::kError,
                      "binary messages are not supported (no clientPublish or services)");
  }
  auto decoded = DecodePlaybackControlRequest(data);
  if (auto* problem = std::get_if<PlaybackRequestProblem>(&decoded)) {
    return SendStatus(StatusLevel::kError, problem->message);
  }
  const PlaybackControlRequest& request = std::get<PlaybackControlRequest>(decoded);
  PlaybackLink& link = playback->Link();
  const PlaybackAnswer answer =
      link.Control({request.command == PlaybackCommand::kPlay, static_cast<double>(request.speed),
                    request.seekTimeNs});
  if (!answer) {
    // Refused, nothing changed: the request is still answered, with where playback is.
    m_playbackRelay.Answered(0);
    SendStatus(StatusLevel::kError, answer.error().reason);
    return Send(EncodeState(link.Current(), request.requestId), false);
  }
  m_playbackRelay.Answered(answer->sequence);
  Send(EncodeState(*answer, request.requestId), false);
}

void FoxgloveSession::OnPlaybackTime(std::uint64_t timeNs, std::uint64_t sequence) {
  if (m_playbackRelay.AdmitTime(sequence)) Send(EncodeTime(timeNs), false);
}

void FoxgloveSession::OnPlaybackChanged(const PlaybackState& state) {
  if (m_playbackRelay.AdmitState(state.sequence)) Send(EncodeState(state, {}), false);
}

std::uint64_t FoxgloveSession::MessageTimeNs() const {
  const PlaybackFanout* playback = State().Playback();
  return playback != nullptr ? playback->Link().Current().timeNs : m_wallClock();
}

void FoxgloveSession::Subscribe(const ClientMessage& msg) {
  // A replay's batch of sets is read whole or not at all.
  const auto sets = State().HoldRecordedSets();
  std::vector<std::uint32_t> subscribed;
  for (const SubscriptionRequest& s : msg.subscriptions) {
    if (auto refusal = m_channels.Subscribe(m_shared->catalog, s)) {
      SendStatus(StatusLevel::kError, *refusal);
    } else {
      // The state at once: channels that never change would otherwise show nothing.
      subscribed.push_back(s.channelId);
    }
  }
  SendChannels(subscribed);
  ListSubscriptions();
}

void FoxgloveSession::Unsubscribe(const ClientMessage& msg) {
  for (const std::uint32_t id : msg.subscriptionIds) m_channels.Unsubscribe(id);
  ListSubscriptions();
}

void FoxgloveSession::GetParameters(const ClientMessage& msg) {
  ParameterValuesBuilder answer{msg.id};
  if (msg.names.empty()) {
    for (const EntryInfo& e : GetEntryInfo(State().Instance(), "")) answer.Add(e.name, *e.value);
  } else {
    for (const std::string& name : msg.names) {
      const std::string path = NormalizePath(name);
      const EntryHandle entry = path.empty() ? 0 : FindEntry(State().Instance(), path);
      if (const auto value = entry != 0 ? GetEntryValue(entry) : nullptr) answer.Add(path, *value);
    }
  }
  for (std::string& m : answer.Finish()) Send(std::move(m));
}

void FoxgloveSession::SetParameters(const ClientMessage& msg) {
  const InstanceHandle instance = State().Instance();
  // Without an id, only the refused ones come back, so that the client's early local update
  // is undone; with one, every named entry that exists, once the sets have settled.
  ParameterValuesBuilder refused;
  std::vector<std::string> named;
  for (const ParameterSetting& setting : msg.settings) {
    const std::string path = NormalizePath(setting.name);
    const EntryHandle entry = path.empty() ? 0 : FindEntry(instance, path);
    std::shared_ptr<Value> held = entry != 0 ? GetEntryValue(entry) : nullptr;
    std::optional<HeldEntry> view;
    if (held) view = HeldEntry{held->type(), IsWritable(instance, entry, path)};
    // The instance's rule for clients' writes first: a read-only entry says so, whoever
    // listens for it.
    auto decision = held && !RemoteWriteAllowed(instance, path)
                        ? Refusal{RemoteWriteRefusal(instance, path)}
                        : DecideSet(path.empty() ? setting.name : path, view, setting);
    bool accepted = false;
    if (auto* value = std::get_if<std::shared_ptr<Value>>(&decision)) {
      // A remote change in the store's one step, as the own protocol's set: the simulation
      // hears it.
      const RemoteSetResult result =
          ApplyRemoteSet(instance, path, *value, State().Settings().limits.maxEntries);
      accepted = result.outcome == RemoteSetOutcome::kAccepted;
      if (result.outcome == RemoteSetOutcome::kReadOnly ||
          result.outcome == RemoteSetOutcome::kBadValue) {
        decision = Refusal{result.reason};
      } else if (!accepted) {
        decision = Refusal{path + " changed its type meanwhile; not set"};
      }
    }
    if (!accepted) {
      SendStatus(StatusLevel::kError, std::get<Refusal>(decision).reason,
                 "setParameters:" + (path.empty() ? setting.name : path));
    }
    if (!held) continue;
    if (msg.id) {
      named.push_back(path);
    } else if (!accepted) {
      refused.Add(path, *held);
    }
  }
  if (!msg.id) {
    for (std::string& m : refused.Finish()) Send(std::move(m));
    return;
  }
  // The process's write-back listeners may put their own value back (the simulation keeps
  // a count it cannot hold): the answer says what the table holds once they have run.
  State().WriteBacks().Then([weak = weak_from_this(), id = *msg.id, named = std::move(named)] {
    if (const auto self = weak.lock()) {
      static_cast<FoxgloveSession&>(*self).AnswerSettled(id, named);
    }
  });
}

void FoxgloveSession::AnswerSettled(const std::string& id, const std::vector<std::string>& paths) {
  ParameterValuesBuilder answer{id};
  for (const std::string& path : paths) {
    if (const auto value = GetEntryValue(FindEntry(State().Instance(), path))) {
      answer.Add(path, *value);
    }
  }
  for (std::string& m : answer.Finish()) Send(std::move(m));
}

void FoxgloveSession::SubscribeParameterUpdates(const ClientMessage& msg, bool subscribe) {
  if (msg.names.empty()) {
    m_allParameters = subscribe;
    if (!subscribe) m_parameters.clear();
    return;
  }
  for (const std::string& name : msg.names) {
    const std::string path = NormalizePath(name);
    if (subscribe) {
      m_parameters.insert(path);
    } else {
      m_parameters.erase(path);
    }
  }
}

bool FoxgloveSession::ParameterSubscribed(const std::string& path) const {
  return m_allParameters || m_parameters.contains(path);
}

void FoxgloveSession::CatalogEntries(const std::vector<std::uint32_t>& indices) {
  ChannelCatalog& catalog = m_shared->catalog;
  const InstanceHandle instance = State().Instance();
  std::vector<CatalogEntry> fresh;
  for (const std::uint32_t index : indices) {
    const TrackedEntry& tracked = State().Entries().At(index);
    const OSTREL_Type type = GetEntryType(tracked.handle);
    // New entries, and entries whose type changed, need a new schema.
    if (type == OSTREL_UNASSIGNED || catalog.TypeOf(index) == type) continue;
    fresh.push_back(
        {index, tracked.path, type, IsWritable(instance, tracked.handle, tracked.path)});
  }
  if (fresh.empty()) return;
  catalog.Add(fresh);
  PrunePayloads();
}

void FoxgloveSession::PrunePayloads() {
  // The payloads of channels just replaced are never asked for again.
  const ChannelCatalog& catalog = m_shared->catalog;
  m_shared->payloads.Prune([&](std::uint32_t id) { return catalog.Find(id) != nullptr; });
}

void FoxgloveSession::SyncAdvertisements() {
  auto catchUp = m_channels.Sync(m_shared->catalog);
  if (!catchUp) return;
  if (!catchUp->unadvertise.empty()) Send(EncodeUnadvertise(catchUp->unadvertise));
  for (std::string& m : EncodeAdvertise(catchUp->advertise)) Send(std::move(m));
  if (!catchUp->unadvertise.empty()) ListSubscriptions();
}

void FoxgloveSession::SendChannels(std::span<const std::uint32_t> channelIds) {
  std::vector<std::string> messages;
  std::uint64_t values = 0;
  for (const std::uint32_t channelId : channelIds) {
    const Channel* channel = m_shared->catalog.Find(channelId);
    const auto subscriptionId = m_channels.SubscriptionOf(channelId);
    if (channel == nullptr || !subscriptionId) continue;
    // Encoded once for every client subscribed to the channel while its values stay the same.
    const SharedPayload shared = m_shared->payloads.Payload(*channel, [&](std::uint32_t index) {
      return GetEntryValue(State().Entries().At(index).handle);
    });
    messages.push_back(EncodeMessageData(*subscriptionId, 0, *shared.payload));
    values += shared.values;
  }
  // Stamped once the values are read: a live clock may move while they are, and a message
  // stamped before then could carry values newer than its time.
  const std::uint64_t now = MessageTimeNs();
  for (std::string& message : messages) {
    StampMessageData(message, now);
    Send(std::move(message), false);
  }
  Changes().AddSent(values);
}

void FoxgloveSession::ListSubscriptions() {
  Changes().SetListedSubscriptions(m_channels.Topics(m_shared->catalog));
}

void FoxgloveSession::SendStatus(StatusLevel level, const std::string& message,
                                 std::optional<std::string_view> id) {
  Send(EncodeStatus(level, message, id));
}

void FoxgloveSession::BuildUpdate(const std::vector<std::uint32_t>& changed) {
  // New entries first, so that their channel is advertised anew before any message of
  // its new schema.
  CatalogEntries(changed);
  SyncAdvertisements();

  const ChannelCatalog& catalog = m_shared->catalog;
  std::vector<std::uint32_t> channels;
  ParameterValuesBuilder updates;
  for (const std::uint32_t index : changed) {
    if (const auto channelId = catalog.ChannelIdOf(index); m_channels.SubscriptionOf(channelId)) {
      channels.push_back(channelId);
    }
    const TrackedEntry& tracked = State().Entries().At(index);
    if (!ParameterSubscribed(tracked.path)) continue;
    if (const auto value = GetEntryValue(tracked.handle)) {
      updates.AddEncoded(m_shared->parameters.Fragment(index, tracked.path, value));
    }
  }
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  SendChannels(channels);
  for (std::string& m : updates.Finish()) Send(std::move(m));
}

void FoxgloveSession::OnBehind(bool behind) {
  if (behind) {
    // Ahead of the backlog it is about, or the client would learn of it only once caught up.
    SendAhead(EncodeStatus(StatusLevel::kWarning, kSendBufferLimitText, kSendBufferStatusId));
  } else {
    Send(EncodeRemoveStatus(kSendBufferStatusId));
  }
}

}  // namespace ostrel::detail::server::foxglove
