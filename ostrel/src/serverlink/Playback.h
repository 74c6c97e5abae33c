#pragma once

// Playback as the network server sees it: a stretch of time that clients may play, pause,
// seek and speed up (a replayed recording today), where it is, the commands clients send,
// and the ticks and changes of state to pass on. Whatever plays implements PlaybackLink and
// installs it on its instance before the server starts; the server reads it when it starts
// and uses nothing else of it.
//
// Threads and locks. Listeners are called on the player's thread or on the thread of a
// command, never under a store lock; a listener must not block and must not call the link
// back. The set gate is held by the player, exclusively, while it applies one batch of sets
// (a seek's, or the messages due at one wake), and by the server, shared, while it reads
// values for an update or a snapshot: an update then holds all of a batch or none of it.
// The player takes no lock of the server's while it holds the gate, and the server calls
// nothing of the link but Current while it holds the gate (Current takes no lock that the
// player holds with the gate).

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "ostrel/Handles.h"
#include "ostrel/Playback.h"
#include "ostrel/Result.h"

namespace ostrel::detail {

using ostrel::PlaybackPhase;

/// Where playback is, as clients are told.
struct PlaybackState {
  PlaybackPhase phase = PlaybackPhase::kPaused;
  /// The playback time, in the played data's nanoseconds.
  std::uint64_t timeNs = 0;
  double speed = 1.0;
  /// The time jumped (a seek, a wrap, a restart): everything played was set to its state
  /// at timeNs.
  bool didSeek = false;
  /// The number the link gave this change as it told it (see PlaybackMark); 0 when it was
  /// never told (a refused command's answer, Current()).
  std::uint64_t sequence = 0;

  friend bool operator==(const PlaybackState&, const PlaybackState&) = default;
};

/// A client's command: play or pause (or neither), a new speed, a seek.
struct PlaybackRequest {
  /// true: play, false: pause, nullopt: keep playing or paused as it is.
  std::optional<bool> play;
  std::optional<double> speed;
  std::optional<std::uint64_t> seekToNs;
};

/// The link numbers every time tick and every change of state it tells its listeners, one
/// up each, in the order told: a session that has told its client one of them (its own
/// request's answer) or joined after it drops what reaches it later with a lower number,
/// so that its client never sees playback go back to a state or a time a later one
/// replaced. A mark is one such tell: its number and its time.
struct PlaybackMark {
  std::uint64_t sequence = 0;
  std::uint64_t timeNs = 0;
};

/// A command that changed nothing, and why (one line).
struct PlaybackRefusal {
  std::string reason;
};

/// What a command comes to: the state to answer with, or its refusal.
using PlaybackAnswer = Result<PlaybackState, PlaybackRefusal>;

class PlaybackListener {
 public:
  /// A time message is due: at most about 60 a second while playing, and at every seek,
  /// pause, step and the end. `sequence`: its number (see PlaybackMark).
  virtual void OnPlaybackTime(std::uint64_t timeNs, std::uint64_t sequence) noexcept = 0;
  /// Playback changed, by a command of any client or by itself (the end, a wrap).
  virtual void OnPlaybackChanged(const PlaybackState& state) noexcept = 0;

 protected:
  ~PlaybackListener() = default;
};

class PlaybackLink {
 public:
  virtual ~PlaybackLink() = default;

  /// The log times of the first and last data played.
  virtual std::uint64_t DataStartNs() const noexcept = 0;
  virtual std::uint64_t DataEndNs() const noexcept = 0;
  /// Where playback is now (didSeek false). Any thread; may be called with the gate held.
  virtual PlaybackState Current() const = 0;
  /// The last tick or change told to the listeners (number 0 and the data's start before
  /// the first): where a client that joins now starts. Any thread.
  virtual PlaybackMark LastTold() const = 0;
  /// Applies a client's command: the state to answer with, or why it was refused (nothing
  /// changed). A seek's sets are applied before it returns.
  virtual PlaybackAnswer Control(const PlaybackRequest& request) = 0;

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
