#pragma once

// The thread that saves: it waits for a change notice, lets the changes gather as the
// SaveScheduler says (within `quiet` of the last change, at most `longest` after the first),
// calls the save, and makes a last save at an orderly stop when anything is unsaved. A save
// that fails is retried at the next change (and at the stop).
//
// Threads. NotifyChanged is called from any thread, setters included, while this thread
// waits or saves: it never blocks, never allocates and costs one atomic load once a notice
// is pending. `save` runs on this thread only. Start and Stop are called from one thread.
//
// Why a flag and an eventfd rather than a condition variable: a setter would have to lock
// the condition variable's mutex to notify safely. Without it, this race loses a change:
//   saver:  sees no change pending       setter: stores its value, marks a change pending,
//   saver:  goes to sleep                        notifies nobody (the saver is not asleep yet)
// and the change waits for the next one. Here the setter's one write to the eventfd stays
// readable until the saver takes it, so a notice made at any instant wakes the saver. Only
// the notice that raises the flag writes; the others see it raised. While a burst waits, the
// saver takes the flag only every `look`, so a storm of changes costs it a wake per `look`.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace ostrel::detail::persistence {

struct SaveTiming {
  using Duration = std::chrono::steady_clock::duration;
  /// A burst is saved once this long has passed since its last change...
  Duration quiet = std::chrono::seconds{1};
  /// ... or this long after its first, whichever comes first.
  Duration longest = std::chrono::seconds{5};
  /// How often the saver looks for more changes while a burst waits: a change is seen at
  /// most this late, and the saver counts it from the look before, so that a save is never
  /// due later than `quiet` after the real last change.
  Duration look = std::chrono::milliseconds{100};
};

class SaverThread {
 public:
  explicit SaverThread(SaveTiming timing);
  /// Stops as Stop does.
  ~SaverThread();
  SaverThread(const SaverThread&) = delete;
  SaverThread& operator=(const SaverThread&) = delete;

  /// Something to save has changed (call after the change is stored). Any thread, also
  /// before Start: the thread then starts with a save pending.
  void NotifyChanged() noexcept;
  /// Starts the thread. `save` saves the current state and returns whether it did; it must
  /// not throw. Call once.
  void Start(std::function<bool()> save);
  /// Makes a last save if anything changed since the last save that worked, then ends the
  /// thread. Returns once it has ended; does nothing more when called again.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  /// Sleeps until a notice, Stop, or `until` (none: no limit).
  void Wait(std::optional<Clock::time_point> until);
  void Wake() noexcept;

  const SaveTiming m_timing;
  std::function<bool()> m_save;
  std::atomic<bool> m_changed{false};
  std::atomic<bool> m_stopping{false};
  int m_wakeFd = -1;  // eventfd; -1 when none could be made (the thread then polls)
  std::thread m_thread;
};

}  // namespace ostrel::detail::persistence
