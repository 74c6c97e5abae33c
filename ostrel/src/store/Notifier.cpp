/*
 * Delivers queued notifications and markers one at a time, in queue order, on its own thread. Push
 * and AfterDelivered append under m_mutex; Run takes the front item, unlocks while Deliver calls
 * out, then counts it in m_done, which WaitUntilDrained compares with m_pushed. Stop is final: it
 * discards the queue, and nothing is accepted afterwards.
 */
#include "store/Notifier.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>

#include "ostrel/EntryNotification.h"

namespace ostrel::detail {
namespace {

// Waits longer than this are cut to it, so that a huge timeout cannot overflow the clock.
constexpr double kLongestWaitSeconds = 1.0e6;

void ReportThrow(ListenerRecord& listener, std::string_view path, std::string_view what) {
  if (listener.reported.exchange(true)) return;
  try {
    std::string line = "ostrel: listener for '";
    line.append(path).append("' threw: ").append(what).append("\n");
    std::fputs(line.c_str(), stderr);
  } catch (...) {
    std::fputs("ostrel: a listener threw\n", stderr);
  }
}

}  // namespace

Notifier::~Notifier() { Stop(); }

void Notifier::Start() {
  std::lock_guard lock{m_mutex};
  // m_stopped is tested first because Stop joins m_thread without holding m_mutex; once it is set,
  // m_thread must not be read here.
  if (m_stopped || m_thread.joinable()) return;
  m_thread = std::thread{[this] { Run(); }};
  m_threadId = m_thread.get_id();
}

void Notifier::Push(QueuedNotification notification) {
  std::lock_guard lock{m_mutex};
  if (m_stopped) return;
  m_queue.push_back(std::move(notification));
  ++m_pushed;
  m_wake.notify_one();
}

bool Notifier::WaitUntilDrained(double timeoutSeconds) {
  std::unique_lock lock{m_mutex};
  // The item being delivered is counted only after its callback returns, so a wait from inside it
  // could never be met.
  if (std::this_thread::get_id() == m_threadId) return false;
  // Later pushes do not extend the wait: with 7 pushed and 5 done, it ends at m_done 7 even if an
  // eighth is queued.
  const uint64_t target = m_pushed;
  const double seconds =
      std::isnan(timeoutSeconds) ? 0.0 : std::clamp(timeoutSeconds, 0.0, kLongestWaitSeconds);
  return m_drained.wait_for(lock, std::chrono::duration<double>{seconds},
                            [&] { return m_done >= target; });
}

bool Notifier::AfterDelivered(std::function<void()> marker) {
  {
    std::lock_guard lock{m_mutex};
    if (m_stopped) return false;
    if (m_thread.joinable()) {
      QueuedNotification queued;
      queued.marker = std::move(marker);
      m_queue.push_back(std::move(queued));
      ++m_pushed;
      m_wake.notify_one();
      return true;
    }
  }
  // No thread: nothing was ever queued, so nothing is left to deliver.
  RunMarker(marker);
  return true;
}

void Notifier::Stop() {
  std::deque<QueuedNotification> dropped;
  {
    std::lock_guard lock{m_mutex};
    m_stopped = true;
    dropped.swap(m_queue);
    // Dropped items count as done so that waiters finish: with 7 pushed, 4 done, one running and 2
    // queued, this gives 6 and Run adds the last.
    m_done += dropped.size();
    m_wake.notify_all();
    m_drained.notify_all();
    // A thread cannot join itself; Run returns after the current callback, and a later Stop from
    // another thread joins it.
    if (std::this_thread::get_id() == m_threadId) return;
  }
  // Let go of the dropped notifications (and perhaps the last hold on a listener's
  // callback) outside the lock.
  dropped.clear();
  // Of two concurrent Stops, the second waits here, then finds nothing to join. m_mutex stays free
  // meanwhile, as Run must retake it to finish.
  std::lock_guard join{m_joinMutex};
  if (!m_thread.joinable()) return;
  m_thread.join();
  // A later thread may be given the same id once this one is joined.
  std::lock_guard lock{m_mutex};
  m_threadId = {};
}

bool Notifier::OnNotifierThread() const {
  std::lock_guard lock{m_mutex};
  return std::this_thread::get_id() == m_threadId;
}

void Notifier::Run() {
  std::unique_lock lock{m_mutex};
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopped || !m_queue.empty(); });
    if (m_stopped) return;
    QueuedNotification next = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    Deliver(next);
    // Lets go of the listener and value outside the lock, before waiters see the item as done.
    next = {};
    lock.lock();
    ++m_done;
    m_drained.notify_all();
  }
}

void Notifier::RunMarker(const std::function<void()>& marker) {
  try {
    marker();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel: a notifier marker threw: %s\n", e.what());
  } catch (...) {
    std::fputs("ostrel: a notifier marker threw\n", stderr);
  }
}

void Notifier::Deliver(const QueuedNotification& queued) {
  if (queued.marker) return RunMarker(queued.marker);
  ListenerRecord& listener = *queued.listener;
  if (!listener.active.load(std::memory_order_acquire)) return;
  // An exception that left the thread's function would terminate the process.
  try {
    EntryNotification notification;
    notification.listener = listener.handle;
    notification.entry = queued.entry;
    notification.name = *queued.name;
    notification.value = queued.value;
    notification.flags = queued.cause;
    listener.callback(notification);
  } catch (const std::exception& e) {
    ReportThrow(listener, *queued.name, e.what());
  } catch (...) {
    ReportThrow(listener, *queued.name, "an exception of unknown type");
  }
}

}  // namespace ostrel::detail
