#pragma once

// The in-process recorder: every change of every entry, as the store accepts it, written to
// an MCAP file (RecordingFile) by a thread of its own.
//
// Changes are stamped on the log clock (recording/LogClock.h): the wall clock, or the run's
// wall-clock start plus the simulated time when the instance serves a simulated clock, whose
// changes the recorder then keeps for the closing metadata. Such a clock running unthrottled
// (or stepping) goes as fast as the simulation can, which could outrun the writer: then the
// recorder holds each move of time (OnClockTime, on the simulation's thread, before the tick
// runs) until the queue is at most half full, so that a fast run loses nothing. At a speed
// the simulation never waits.
//
// Threads. OnEntryChanged runs on the setters' threads inside the store's lock of the entry:
// it stamps the log clock and pushes the change into a bounded queue (ChangeQueue), which
// never waits and never allocates; a full queue drops the change and counts it. The writer
// thread drains the queue, resolves each entry's path on first sight (outside every store
// lock), keeps each table's state, writes one message per change and closes chunks when
// they are due. Attach runs before the writer thread starts and Stop after it ended, on the
// thread that starts and stops the server; Status runs on any thread.
//
// Lossless means counted: every change heard and not in the file is in dropped_changes (the
// status's, and the recording_end metadata's when the file completes): those the full queue
// refused, those of an entry whose instance went before the writer met it, and after a
// failure, those the writer took but the file never held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ostrel/SimulationClock.h"
#include "recording/ClockChanges.h"
#include "recording/LogClock.h"
#include "recording/RecordingFile.h"
#include "recording/lossless/ChangeQueue.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/RecorderHandle.h"

namespace ostrel::detail::recording {

class LosslessRecorder final : public ChangeObserver, public RecorderHandle, public ClockListener {
 public:
  struct Settings {
    /// Changes the queue holds before it drops: at a million changes a second, 65 ms.
    std::size_t queueCapacity = std::size_t{1} << 16;
    /// How long the writer sleeps when the queue is empty.
    std::chrono::milliseconds idleWait{5};
    /// The most changes the writer takes from the queue at once.
    std::size_t batch = 4096;
    /// Called on the writer thread with the size of each batch taken from the queue, before
    /// it is written; unset in use. A test holds the writer there to make it fall behind.
    std::function<void(std::size_t)> beforeWriting;
  };

  /// `file` is open, with its first metadata written; `startNs` is the recording's start on
  /// `logClock`, the time of the tree's state that Attach writes; `updateRate` the
  /// server's, for the closing metadata.
  LosslessRecorder(InstanceHandle instance, RecordingFile file, std::uint64_t startNs,
                   double updateRate, Settings settings, LogClock logClock = LogClock{});
  ~LosslessRecorder() override;

  /// Hears every change from now on, then writes the tree's current state at the start
  /// time: one message per channel. Before StartWriter.
  void Attach();
  /// Starts the writer thread.
  void StartWriter();

  /// Hears no more changes, writes what the queue holds and completes the file.
  void Stop() override;
  void SetUpdateRate(double interval) override;
  RecordingStatus Status() const override;

  /// Setter's thread, the entry's lock held.
  void OnEntryChanged(EntryHandle entry, bool remote, const ChangedValue& value) noexcept override;

  /// The simulated clock's listener: its changes are kept for the closing metadata, and,
  /// unthrottled, time waits for room in the queue (at most kLongestHold a tick).
  void OnClockTime(std::uint64_t timeNs) noexcept override;
  void OnClockChanged(const ClockStatus& status) noexcept override;

  /// The longest a tick is held for room, so that a writer that stopped cannot stop the
  /// simulation with it.
  static constexpr std::chrono::seconds kLongestHold{2};
  /// Ticks held for room so far (one waits now when it counts one more than have ended).
  std::uint64_t HeldTicks() const noexcept { return m_heldTicks.load(); }

 private:
  /// An entry as the writer knows it.
  struct Known {
    std::uint32_t index = 0;
    std::string path;
    bool writable = false;
  };

  void RunWriter();
  /// Writes the changes the queue holds, a batch at a time; returns whether there were any.
  bool Drain();
  /// The entry by handle, its path read on first sight; null for an entry gone.
  const Known* Resolve(EntryHandle entry);
  std::uint64_t SteadyNs() const;
  /// Keeps the first failure, says it once on standard error; the writer writes no more.
  void Fail(const std::string& error);
  /// After a failure, the changes handed to the file that never reached it (its open chunk,
  /// or the chunk the disk refused); 0 before.
  std::uint64_t ChangesNotInFile() const;
  // The recording ended (stopped, or its writer failed): Status says so from now on.
  void MarkEnded();
  void Publish();

  const InstanceHandle m_instance;
  RecordingFile m_file;
  const std::string m_name;
  const LogClock m_logClock;
  const std::uint64_t m_startNs;
  ClockChanges m_clockChanges;
  const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
  const Settings m_settings;
  ChangeQueue m_queue;

  // The writer thread's (Attach's before it starts).
  std::unordered_map<EntryHandle, Known> m_known;
  /// The changes taken from the queue at once; kept for its capacity.
  std::vector<QueuedChange> m_taken;
  std::vector<EntryChange> m_batch;
  std::vector<std::uint64_t> m_times;  // of m_batch
  bool m_failed = false;
  /// Changes taken from the queue and never handed to the file: after a failure, or for an
  /// entry whose instance has gone.
  std::uint64_t m_lost = 0;
  std::uint64_t m_stateMessages = 0;  // the messages of the state Attach wrote

  std::thread m_writer;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;  // guarded by m_mutex
  bool m_attached = false;
  bool m_stopped = false;

  // For Status, on any thread.
  std::atomic<std::uint64_t> m_messages{0};
  std::atomic<std::uint64_t> m_bytes{0};
  std::atomic<std::uint64_t> m_lostShown{0};  // m_lost and ChangesNotInFile
  std::atomic<bool> m_running{true};
  std::atomic<std::int64_t> m_endedAfterNs{-1};
  // Holding time for room: whether the clock runs unthrottled, the changes queued and taken
  // so far, and the ticks waiting (the writer wakes them only when there are any).
  std::atomic<bool> m_holdTime{false};
  std::atomic<std::uint64_t> m_queued{0};
  std::atomic<std::uint64_t> m_takenCount{0};
  std::atomic<int> m_roomWaiters{0};
  std::atomic<std::uint64_t> m_heldTicks{0};
  std::mutex m_roomMutex;
  std::condition_variable m_room;
  std::atomic<double> m_updateRate;
  mutable std::mutex m_errorMutex;
  std::string m_error;
};

}  // namespace ostrel::detail::recording
