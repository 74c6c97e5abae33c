#include "persistence/SaverThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "persistence/SaveScheduler.h"

namespace ostrel::detail::persistence {

SaverThread::SaverThread(SaveTiming timing)
    : m_timing{timing}, m_wakeFd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)} {}

SaverThread::~SaverThread() {
  Stop();
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void SaverThread::NotifyChanged() noexcept {
  if (m_changed.load(std::memory_order_relaxed)) return;
  if (m_changed.exchange(true, std::memory_order_acq_rel)) return;
  Wake();
}

void SaverThread::Start(std::function<bool()> save) {
  m_save = std::move(save);
  m_thread = std::thread{[this] { Run(); }};
}

void SaverThread::Stop() {
  if (!m_thread.joinable()) return;
  m_stopping.store(true, std::memory_order_release);
  Wake();
  m_thread.join();
}

void SaverThread::Wake() noexcept {
  if (m_wakeFd < 0) return;
  const std::uint64_t one = 1;
  // Cannot block (EFD_NONBLOCK); it fails only when the counter is full, which leaves the
  // saver woken anyway.
  if (::write(m_wakeFd, &one, sizeof one) < 0) return;
}

void SaverThread::Wait(std::optional<Clock::time_point> until) {
  const auto now = Clock::now();
  if (m_wakeFd < 0) {
    // No eventfd: look every `look`, so that a notice is seen at most that late.
    const auto wakeAt = until ? std::min(*until, now + m_timing.look) : now + m_timing.look;
    std::this_thread::sleep_until(wakeAt);
    return;
  }
  timespec timeout{};
  if (until) {
    const auto left = std::max(*until - now, Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timeout.tv_sec = static_cast<std::time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
  }
  pollfd wake{m_wakeFd, POLLIN, 0};
  if (::ppoll(&wake, 1, until ? &timeout : nullptr, nullptr) > 0) {
    std::uint64_t count = 0;
    if (::read(m_wakeFd, &count, sizeof count) < 0) return;
  }
}

void SaverThread::Run() {
  SaveScheduler scheduler{m_timing.quiet, m_timing.longest};
  bool unsaved = false;  // a save failed, and no change has come since
  auto lastLook = Clock::now();
  while (!m_stopping.load(std::memory_order_acquire)) {
    const auto due = scheduler.DueAt();
    if (!due) {
      // Idle: the first notice of a burst wakes the thread, and counts from now.
      if (!m_changed.load(std::memory_order_acquire)) Wait(std::nullopt);
      if (m_changed.exchange(false, std::memory_order_acq_rel)) {
        lastLook = Clock::now();
        scheduler.OnChange(lastLook);
      }
      continue;
    }
    const auto lookAt = std::min(*due, lastLook + m_timing.look);
    if (Clock::now() < lookAt) {
      // A notice may wake the thread early; the flag stays raised until the look, so that
      // the next notices write nothing.
      Wait(lookAt);
      continue;
    }
    const auto now = Clock::now();
    // A change seen now was made after the last look: counting it from there keeps the
    // save within `quiet` of it.
    if (m_changed.exchange(false, std::memory_order_acq_rel)) scheduler.OnChange(lastLook);
    lastLook = now;
    if (scheduler.Due(now)) {
      scheduler.OnSnapshot();
      unsaved = !m_save();
    }
  }
  const bool changed = m_changed.exchange(false, std::memory_order_acq_rel);
  if (changed || unsaved || scheduler.DueAt()) m_save();
}

}  // namespace ostrel::detail::persistence
