#pragma once

// What is behind ostrel::Replay: the recording read through the MCAP reader, the replay
// clock, the sets into the store, the replay table and the link the server meets, with the
// thread that plays. The wall clock is given, so that tests move it by hand.
//
// Locks, outermost first:
//   1. the link's control mutex: ReplayLink::Control holds it across a server client's
//      whole command, which takes everything below inside it;
//   2. the driver's mutex (the clock, the cursor, the decoder, the entries): every command
//      and every Step;
//   3. the link's set gate, held exclusively while one batch of sets is applied;
//   4. the store's locks.
// The link's published state and its listener list each have a mutex that is taken last,
// under the driver's, with nothing of ours taken under it (a listener only posts to the
// server's I/O thread): Current and LastTold may be called under any of the above, the gate
// included. The wall clock's own mutex (DriverClock) is taken alone: a command interrupts
// the sleep only once it has let the driver's mutex go.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mcap/McapReader.h"
#include "ostrel/Replay.h"
#include "replay/DriverClock.h"
#include "replay/McapMessageSource.h"
#include "replay/PayloadDecoder.h"
#include "replay/ReplayChannels.h"
#include "replay/ReplayClock.h"
#include "replay/ReplayLink.h"
#include "replay/ReplayTable.h"
#include "replay/SeekState.h"

namespace ostrel {

class ReplayDriver {
 public:
  using Clock = detail::replay::DriverClock;

  /// See Replay::Open; `time` is the wall clock the replay runs by.
  static Result<std::unique_ptr<ReplayDriver>, ReplayError> Open(InstanceHandle instance,
                                                                 const std::filesystem::path& file,
                                                                 const ReplayOptions& options,
                                                                 std::shared_ptr<Clock> time);

  ~ReplayDriver();
  ReplayDriver(const ReplayDriver&) = delete;
  ReplayDriver& operator=(const ReplayDriver&) = delete;

  const std::vector<std::string>& Notes() const noexcept { return m_notes; }
  void Start();
  ReplayStatus Status() const;

  void Play();
  void Pause();
  void Seek(double seconds);
  Result<void, ReplayError> SetSpeed(double speed);
  void SetLoop(bool loop);
  /// A request of a client of the server (a Foxglove playbackControlRequest).
  detail::PlaybackAnswer Control(const detail::PlaybackRequest& request);

  /// One pass of the thread: plays what is due at the clock's now, announces an end or a
  /// wrap, refreshes the time; returns when to wake next (nullopt: at a command).
  std::optional<Clock::TimePoint> Step();

 private:
  struct Channel {
    detail::replay::PlayableChannel playable;
    /// Whether a message of it has been reported as left out in part.
    bool warned = false;
  };

  ReplayDriver(InstanceHandle instance, std::filesystem::path file, ReplayOptions options,
               std::shared_ptr<Clock> time, detail::mcap::McapReader reader);

  /// A command's outcome as clients were told it (with its count), or its refusal.
  template <class Change>
  detail::PlaybackAnswer RunCommand(Change&& change);
  void ListenToControls();
  void Run();

  // With m_mutex held.
  void ApplySeek(std::uint64_t time);
  void PlayDue(std::uint64_t through);
  void SetFromMessage(detail::replay::ChannelId channel, std::string_view payload);
  detail::PlaybackState Announce(const detail::PlaybackState& state);
  void Report(const std::string& line);

  const InstanceHandle m_instance;
  const std::filesystem::path m_file;
  const ReplayOptions m_options;
  const std::shared_ptr<Clock> m_time;
  const detail::mcap::McapReader m_reader;
  std::vector<std::string> m_notes;
  std::map<detail::replay::ChannelId, Channel> m_channels;
  std::vector<detail::replay::ChannelId> m_ids;

  mutable std::mutex m_mutex;
  detail::replay::ReplayClock m_clock;
  detail::replay::McapMessageSource m_source;
  std::optional<detail::mcap::MessageCursor> m_cursor;
  std::optional<detail::mcap::Message> m_next;
  detail::replay::PayloadDecoder m_decoder;
  std::unordered_map<std::string, EntryHandle> m_entries;
  std::set<std::string> m_reported;
  detail::replay::ReplayTable m_table;

  std::shared_ptr<detail::replay::ReplayLink> m_link;
  std::vector<ListenerHandle> m_listeners;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace ostrel
