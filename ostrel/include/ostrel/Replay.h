#pragma once

// Replaying a recording through an instance: each recorded JSON channel's messages become
// the entries of its table, set as the process's own values at the pace of the recording,
// so that a server started on the instance shows clients the recorded run as if it were
// live. The recorded entries are read only for clients; the replay's own table, "replay/",
// holds where playback is and takes clients' commands:
//
//   replay/time      double   seconds from the recording's start (0 to replay/duration);
//                             a client's write seeks there
//   replay/playing   boolean  a client's write plays or pauses
//   replay/speed     double   0.1 to 10; a client's write sets it (others are refused)
//   replay/loop      boolean  a client's write turns looping on or off
//   replay/state     string   "playing", "paused" or "ended" (read only)
//   replay/start     double   the first message's log time, seconds (read only)
//   replay/end       double   the last message's log time, seconds (read only)
//   replay/duration  double   end - start, seconds (read only)
//   replay/file      string   the file replayed (read only)
//
// A server started on the instance after Open also serves the playback to Foxglove clients
// (the time and playbackControl capabilities), which control the same replay.
//
// Threads. Open, Start and the destructor on one thread; the commands from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/Export.h"
#include "ostrel/Handles.h"
#include "ostrel/Playback.h"
#include "ostrel/Result.h"

namespace ostrel {

struct ReplayOptions {
  /// Wrap to the start at the end instead of ending there.
  bool loop = false;
  /// The speed factor, 0.1 to 10.
  double speed = 1.0;
  /// Start paused at the recording's start rather than playing.
  bool paused = false;
};

struct ReplayStatus {
  PlaybackPhase phase = PlaybackPhase::kPaused;
  /// Seconds from the recording's start.
  double timeSeconds = 0.0;
  double durationSeconds = 0.0;
  double speed = 1.0;
  bool loop = false;
};

/// Why a replay could not open or a command was refused: one line saying what failed and
/// what to do.
struct ReplayError {
  std::string message;
  /// Lines to print before it, one each, as Replay::Notes gives them: why each channel was
  /// skipped when none could be replayed.
  std::vector<std::string> notes;
};

class ReplayDriver;

class OSTREL_API Replay final {
 public:
  /// Opens `file` and readies `instance` for it: the tables set to their state at the
  /// recording's start, the replay table published, clients' writes to anything else
  /// refused, and the playback offered to a server started on the instance afterwards.
  /// Nothing plays until Start. A file that cannot be replayed at all is an error saying
  /// why and what to do.
  static Result<std::unique_ptr<Replay>, ReplayError> Open(InstanceHandle instance,
                                                           const std::filesystem::path& file,
                                                           const ReplayOptions& options);

  /// Stops playing and lets the instance go (its entries keep their last values).
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  /// One line each, to print once: channels skipped (not JSON, or a schema the tree cannot
  /// hold), and where a damaged or truncated file stops being readable.
  const std::vector<std::string>& Notes() const noexcept;

  /// Starts the replay's thread: playing from the start, or paused there (options.paused).
  void Start();

  ReplayStatus Status() const;
  void Play();
  void Pause();
  /// Seeks to `seconds` from the start (clamped to the recording); every table is set to
  /// its state at that time in one step.
  void Seek(double seconds);
  /// Sets the speed, or says why it was refused (outside 0.1 to 10).
  Result<void, ReplayError> SetSpeed(double speed);
  void SetLoop(bool loop);

 private:
  explicit Replay(std::unique_ptr<ReplayDriver> driver);
  std::unique_ptr<ReplayDriver> m_driver;
};

}  // namespace ostrel
