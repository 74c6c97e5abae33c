#pragma once

// The clock's table, "clock/" (see ostrel/SimulationClock.h): the served clock's state
// published as the process's own values at every change and every move of time, and the
// clients' writes to clock/playing, clock/speed and clock/step passed on as commands.
//
// Threads. The clock's listener calls come on the simulation's threads (time moves on the
// loop's, changes on a command's), the writes on the instance's notifier thread. Publishing
// holds m_mutex, so that of two publications racing the later state is the one left in the
// table; no lock of this class is held while a command runs, since the clock may tell this
// table of it meanwhile.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/Entry.h"
#include "ostrel/Handles.h"
#include "ostrel/SimulationClock.h"

namespace ostrel::detail::clock {

class ClockTable final : public ClockListener {
 public:
  /// Makes the entries, publishes the clock's state and starts listening to the clock and
  /// to clients' writes.
  ClockTable(InstanceHandle instance, std::shared_ptr<SimulationClock> clock);
  /// Stops listening to the clock and to clients' writes (Close).
  ~ClockTable();
  ClockTable(const ClockTable&) = delete;
  ClockTable& operator=(const ClockTable&) = delete;

  /// Stops hearing clients' writes, waiting for one being heard; the entries keep their last
  /// values.
  void Close();

  void OnClockTime(std::uint64_t timeNs) noexcept override;
  void OnClockChanged(const ClockStatus& status) noexcept override;

 private:
  enum class Control { kPlaying, kSpeed, kStep };

  /// A client's write to one of the controls: the command it stands for, then the clock's
  /// state published over it (the write was refused, or the state moved on meanwhile).
  void OnWrite(Control control, const Value& value);
  void Publish(const ClockStatus& status);

  const InstanceHandle m_instance;
  const std::shared_ptr<SimulationClock> m_clock;
  Entry m_time;
  Entry m_playing;
  Entry m_speed;
  Entry m_step;
  Entry m_fast;
  Entry m_state;
  std::vector<ListenerHandle> m_writeListeners;

  std::mutex m_mutex;
  std::uint64_t m_lastChange = 0;  // the newest state published
  std::uint64_t m_lastTimeNs = 0;
  bool m_published = false;
};

}  // namespace ostrel::detail::clock
