#pragma once

// What every connection of one server shares, each part in a room of its own: the settings
// (ServerSettings), the entry index (TrackedEntries), the change feed (ChangeFeed) and when
// it is collected (CollectionWindow), the connections and which entries each covers
// (SessionRegistry), the threads that send a flush to many clients (SendWorkers), the work
// that waits for the process to hear the clients' writes (AfterWriteBacks), and the change
// observer that joins the store to them. What the sessions of one protocol share
// (their encoded values, Foxglove's channels) is that protocol's room's own; the /status
// body is StatusReport's.
//
// Threads and locks. OnEntryChanged runs on setter threads, possibly several at once for
// different entries, inside the store's lock of the entry: it records the change in the
// feed (no lock in steady state) or, for an entry not tracked yet, queues its handle, and
// posts to the I/O thread at most once per collection (none while every client has a
// flush coming: each flush collects first). Every other member runs on the
// server's single I/O thread unless it says otherwise. To rule out a lock-order deadlock
// with the store, no server mutex is ever held while calling into the store: the store's
// lock may be taken first and a server mutex second, never the reverse.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/AfterWriteBacks.h"
#include "server/PlaybackFanout.h"
#include "server/RefusalLog.h"
#include "server/ServerSettings.h"
#include "server/fanout/ChangeFeed.h"
#include "server/fanout/CollectionWindow.h"
#include "server/fanout/SessionRegistry.h"
#include "server/fanout/SharedUpdates.h"
#include "server/fanout/TrackedEntries.h"
#include "server/transport/SendWorkers.h"
#include "serverlink/ChangeObserver.h"

namespace ostrel::detail::server {

class ServerState final : public ChangeObserver, public std::enable_shared_from_this<ServerState> {
 public:
  ServerState(boost::asio::io_context& ioc, ServerSettings settings);

  const ServerSettings& Settings() const noexcept { return m_settings; }
  InstanceHandle Instance() const noexcept { return m_settings.instance; }
  /// Any thread.
  UpdateRate& Rate() noexcept { return m_rate; }
  const UpdateRate& Rate() const noexcept { return m_rate; }
  const TrackedEntries& Entries() const noexcept { return m_entries; }
  SessionRegistry& Sessions() noexcept { return m_sessions; }
  /// The update frames clients due together share (a new generation with every collection
  /// that hands out changes).
  SharedUpdates& Updates() noexcept { return m_updates; }
  const SessionRegistry& Sessions() const noexcept { return m_sessions; }
  /// The threads that send a flush to many clients in parallel.
  const std::shared_ptr<SendWorkers>& Senders() const noexcept { return m_senders; }
  /// Work that waits for the process to hear the clients' writes; closed by the server.
  AfterWriteBacks& WriteBacks() const noexcept { return *m_writeBacks; }

  /// The entry's index, made on first sight; a new entry's changes are recorded in the feed
  /// from here on and reach the clients covering it.
  std::uint32_t Track(EntryHandle handle, const std::string& path);
  /// Hands what the feed holds to the clients now, whatever the window says: a flush calls
  /// it first, so that an update carries every change made up to then.
  void CollectChanges();

  /// The replay the instance serves (serverlink/Playback.h), set before the I/O thread
  /// runs; null when it serves none.
  void SetPlayback(std::shared_ptr<PlaybackFanout> playback) { m_playback = std::move(playback); }
  PlaybackFanout* Playback() const noexcept { return m_playback.get(); }
  /// Held while a flush collects and reads the changes, or a snapshot is read, so that
  /// it holds all of a replay's batch of sets or none of it; holds nothing without a replay.
  /// Not to be taken twice by one thread.
  std::shared_lock<std::shared_mutex> HoldRecordedSets() const {
    return m_playback ? m_playback->HoldSets() : std::shared_lock<std::shared_mutex>{};
  }
  /// Tracks the entries made since the last collection now rather than in a later post, so
  /// that a batch's new entries travel with the rest of it.
  void ResolveNew();

  /// The store tells of an accepted change; setter thread, the entry's lock held.
  void OnEntryChanged(EntryHandle entry, bool remote, const ChangedValue& value) noexcept override;

  /// Closes every HTTP connection and every client (1001); the network server has closed
  /// its listener.
  void BeginStop();
  bool Stopping() const noexcept { return m_stopping; }

  /// Writes `line` about a client refused at the door on standard error, unless a line of
  /// that kind went out a moment ago (RefusalLog).
  void ReportRefusal(std::string_view line);

 private:
  void OnFeedWake();
  /// Hands changes to the clients covering them, and posts the wakes of the clients that
  /// ask for a flush now, all in one post.
  void Deliver(const std::vector<ChangeFeed::Changed>& changed,
               ChangeFeed::Clock::time_point changedAt);
  /// Runs the wakes Deliver posted.
  void RunWakes();

  boost::asio::io_context& m_ioc;
  const ServerSettings m_settings;
  UpdateRate m_rate;
  TrackedEntries m_entries;
  ChangeFeed m_feed;
  // I/O thread only.
  SessionRegistry m_sessions;
  SharedUpdates m_updates;
  CollectionWindow m_window;
  boost::asio::steady_timer m_collectTimer;
  std::vector<ChangeFeed::Changed> m_collected;
  bool m_wakesPosted = false;              // a RunWakes is posted and has not run yet
  std::shared_ptr<SendWorkers> m_senders;  // stopped by the server once its I/O thread is
  const std::shared_ptr<AfterWriteBacks> m_writeBacks;
  std::shared_ptr<PlaybackFanout> m_playback;
  bool m_stopping = false;
  RefusalLog m_refusals;
};

}  // namespace ostrel::detail::server
