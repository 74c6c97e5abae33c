#pragma once

// A replay as the network server sees it: the recording's time range, where playback is,
// the commands clients send, and the ticks and changes of state to pass on. The replay
// (src/replay) implements PlaybackLink and installs it on its instance before the server
// starts; the server reads it when it starts and uses nothing else of the replay.
//
// Threads and locks. Listeners are called on the replay's thread or on the thread of a
// command, never under a store lock; a listener must not block and must not call the link
// back. The set gate is held by the replay, exclusively, while it applies one batch of sets
// (a seek's, or one recorded message), and by the server, shared, while it reads values for
// an update or a snapshot: an update then holds all of a batch or none of it. The replay
// takes no lock of the server's while it holds the gate, and the server calls nothing of
// the link but Current while it holds the gate (Current takes no lock that the replay
// holds with the gate).

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>

#include "ostrel/Handles.h"

namespace ostrel::detail {

enum class PlaybackPhase { kPlaying, kPaused, kEnded };

/// Where playback is, as clients are told.
struct PlaybackReport {
  PlaybackPhase phase = PlaybackPhase::kPaused;
  /// The replay time, in the recording's nanoseconds.
  std::uint64_t timeNs = 0;
  double speed = 1.0;
  /// The replay time jumped (a seek, a wrap, a restart): every table was set to its
  /// state at timeNs.
  bool didSeek = false;
  /// Which change of playback this is: each change counts one up, and a time tick carries
  /// the count of the last change before it, so that a session can drop what a change it
  /// has already told has made stale. 0: not counted (a refused command's answer).
  std::uint64_t change = 0;
};

/// A client's command: play or pause (or neither), a new speed, a seek.
struct PlaybackRequest {
  std::optional<bool> play;
  std::optional<double> speed;
  std::optional<std::uint64_t> seekToNs;
};

class PlaybackListener {
 public:
  /// A time message is due: at most about 60 a second while playing, and at every seek,
  /// pause, step and the end. `change`: the count of the last change before it.
  virtual void OnPlaybackTime(std::uint64_t timeNs, std::uint64_t change) noexcept = 0;
  /// Playback changed, by a command of any client or by itself (the end, a wrap).
  virtual void OnPlaybackChanged(const PlaybackReport& report) noexcept = 0;

 protected:
  ~PlaybackListener() = default;
};

class PlaybackLink {
 public:
  virtual ~PlaybackLink() = default;

  /// The log times of the recording's first and last messages.
  virtual std::uint64_t DataStartNs() const noexcept = 0;
  virtual std::uint64_t DataEndNs() const noexcept = 0;
  /// Where playback is now (didSeek false). Any thread; may be called with the gate held.
  virtual PlaybackReport Current() const = 0;
  /// Applies a client's command: the state to answer with, or one line saying why it was
  /// refused (nothing changed). A seek's sets are applied before it returns.
  virtual std::variant<PlaybackReport, std::string> Control(const PlaybackRequest& request) = 0;

  /// Adds a listener, which must stay alive until removed.
  virtual void AddListener(PlaybackListener* listener) = 0;
  /// Removes a listener; once this returns it is not running and is not called again.
  virtual void RemoveListener(PlaybackListener* listener) = 0;

  /// See above.
  std::shared_mutex& SetGate() noexcept { return m_gate; }

 private:
  std::shared_mutex m_gate;
};

/// Installs `link` on the instance (null removes it). A server started afterwards serves
/// the playback; one running already does not see it.
void SetPlaybackLink(InstanceHandle instance, std::shared_ptr<PlaybackLink> link);
/// The instance's playback, or null when it serves none.
std::shared_ptr<PlaybackLink> FindPlaybackLink(InstanceHandle instance);

}  // namespace ostrel::detail
