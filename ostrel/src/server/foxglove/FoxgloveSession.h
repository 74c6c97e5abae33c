#pragma once

// One Foxglove WebSocket client: serverInfo and the channels at the start, subscriptions to
// channels, parameters, and the channels' state at most once per update interval.
//
// The protocol's rules live in the pure units beside this file (ChannelCatalog,
// ClientChannels, Messages, ClientMessages, ParameterRules); the connection, the write
// queue and its bound, the pacing, the slow-client close and the closing are
// ClientSession's. This class ties the units to the base and the store.
//
// The session collects every change of the tree (prefix ""), so that a new entry reaches
// the catalog its sessions share and its channel is advertised again. When the queue crosses
// its bound the client is sent the status "Send buffer limit reached", removed once the
// queue has drained.
//
// When the instance serves playback (a replayed recording; server/PlaybackFanout.h),
// serverInfo offers the time and playbackControl capabilities with the data's range,
// messageData carries the playback's time, its ticks reach the client as time messages,
// the client's playbackControlRequests control it, and its changes of state reach a client
// that has sent one as playbackState messages (foxglove/PlaybackRelay.h says what is passed
// on, and to whom).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "server/ClientSession.h"
#include "server/PlaybackFanout.h"
#include "server/foxglove/ClientChannels.h"
#include "server/foxglove/ClientMessages.h"
#include "server/foxglove/FoxgloveShared.h"
#include "server/foxglove/PlaybackRelay.h"

namespace ostrel::detail::server::foxglove {

class FoxgloveSession final : public ClientSession, public PlaybackFanout::Watcher {
 public:
  FoxgloveSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
                  std::shared_ptr<FoxgloveShared> shared, PeerAddress peer, std::string subprotocol,
                  WallClock wallClock = SystemWallClockNs);

 private:
  std::string_view ProtocolName() const override { return m_subprotocol; }
  void DecorateAccept(boost::beast::websocket::response_type& res) const override;
  std::size_t MaxMessageBytes() const override;
  void OnOpen() override;
  void OnMessage(std::string_view data, bool text) override;
  void BuildUpdate(const std::vector<std::uint32_t>& changed) override;
  void OnBehind(bool behind) override;
  void OnPlaybackTime(std::uint64_t timeNs, std::uint64_t sequence) override;
  void OnPlaybackChanged(const PlaybackState& state) override;

  /// A binary frame: a playbackControlRequest when the server replays.
  void OnBinary(std::string_view data);
  /// The time for messageData: the replay's, or the wall clock's.
  std::uint64_t MessageTimeNs() const;

  void Subscribe(const ClientMessage& msg);
  void Unsubscribe(const ClientMessage& msg);
  void GetParameters(const ClientMessage& msg);
  void SetParameters(const ClientMessage& msg);
  /// The answer to a setParameters with `id`: the values at `paths` as the table holds them.
  void AnswerSettled(const std::string& id, const std::vector<std::string>& paths);
  void SubscribeParameterUpdates(const ClientMessage& msg, bool subscribe);

  /// Puts entries not yet in the shared catalog, or of another type now, into it.
  void CatalogEntries(const std::vector<std::uint32_t>& indices);
  /// Drops the shared payloads of channels the catalog has replaced.
  void PrunePayloads();
  /// Brings this client's advertisements up to the catalog: unadvertise first, then
  /// advertise, and drop subscriptions of channels that were replaced.
  void SyncAdvertisements();
  /// One messageData for each subscribed channel of `channelIds`, every one stamped with the
  /// time read once all their values have been.
  void SendChannels(std::span<const std::uint32_t> channelIds);
  bool ParameterSubscribed(const std::string& path) const;
  void ListSubscriptions();
  void SendStatus(StatusLevel level, const std::string& message,
                  std::optional<std::string_view> id = std::nullopt);

  const std::shared_ptr<FoxgloveShared> m_shared;
  const std::string m_subprotocol;
  const WallClock m_wallClock;

  ClientChannels m_channels;
  PlaybackRelay m_playbackRelay;
  bool m_allParameters = false;
  std::set<std::string> m_parameters;
};

}  // namespace ostrel::detail::server::foxglove
