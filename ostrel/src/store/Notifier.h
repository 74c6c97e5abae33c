#pragma once

// The notifier of one instance: a queue of notifications filled at commit time and one
// thread that empties it, calling each listener outside every library lock.
//
// Why a queue and a thread of its own: a set runs under the instance's lock, often on a
// thread the caller cannot block (the simulation's). If listeners ran there, a listener that
// sets another entry would deadlock on that lock, and a slow listener would stall the
// simulation. Queueing under the lock keeps the commit order; delivering on one thread keeps
// listeners from ever running at the same time.
//
// Counting: every pushed notification bumps `m_pushed`; every delivered or dropped one
// bumps `m_done` once its call has returned. WaitUntilDrained waits for `m_done` to reach
// the `m_pushed` it saw on entry.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ostrel/Handles.h"
#include "ostrel/Value.h"
#include "store/ListenerRecord.h"

namespace ostrel::detail {

struct QueuedNotification {
  std::shared_ptr<ListenerRecord> listener;
  EntryHandle entry = 0;
  /// The entry's path; entries live as long as their instance, and so as the notifier.
  const std::string* name = nullptr;
  std::shared_ptr<Value> value;
  unsigned int cause = 0;
  /// Set for a marker (AfterDelivered), which is run in place of a listener call.
  std::function<void()> marker{};
};

class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  /// Stops and joins the thread.
  ~Notifier();

  /// Starts the thread unless it runs already or the notifier was stopped.
  void Start();
  /// Queues a notification; dropped once the notifier is stopped.
  void Push(QueuedNotification notification);
  /// Waits until everything pushed before this call has been delivered, up to `timeout`
  /// seconds. Returns false at once when called on the notifier thread, which would wait
  /// for itself.
  bool WaitUntilDrained(double timeoutSeconds);
  /// Runs `marker` on the notifier thread once everything pushed before this call has been
  /// delivered, without waiting for it; at once, on the calling thread, when the thread
  /// has never started (nothing was ever pushed). Returns false, dropping `marker`, once
  /// the notifier is stopped; a marker still queued then is dropped without running.
  bool AfterDelivered(std::function<void()> marker);
  /// Stops for good: drops what is queued, and waits for a running call to end and the
  /// thread to finish, unless called on the notifier thread itself, where it only marks the
  /// notifier stopped (the thread ends when the running call returns).
  void Stop();
  /// Whether the calling thread is this notifier's thread.
  bool OnNotifierThread() const;

 private:
  void Run();
  static void Deliver(const QueuedNotification& notification);
  static void RunMarker(const std::function<void()>& marker);

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_drained;
  std::deque<QueuedNotification> m_queue;
  uint64_t m_pushed = 0;
  uint64_t m_done = 0;
  bool m_stopped = false;
  /// The thread's id while it may run; empty before Start and after the join.
  std::thread::id m_threadId;
  /// Written by Start under m_mutex; joined by Stop under m_joinMutex once m_stopped is set.
  std::thread m_thread;
  /// Held while joining, so that a second Stop returns only after the thread has ended.
  std::mutex m_joinMutex;
};

}  // namespace ostrel::detail
