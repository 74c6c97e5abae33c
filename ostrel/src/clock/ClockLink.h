#pragma once

// A served simulation clock as the network server meets playback (serverlink/Playback.h), so
// that Foxglove clients follow it as they follow a replay: the time capability and time
// messages on simulated time, message times on it, and their playback bar's play, pause
// and speed passed on as the clock's commands. A live run cannot seek: a seek is refused in
// one line, which the client is shown.
//
// What is told, each numbered as the seam asks: a time tick at most every kTickEvery of
// wall time while time moves (the clock's moves come at every robot period, faster than a
// viewer needs), and at every change of state the new state followed by its time, so that
// a pause, a step or a new speed always reaches every client at once.
//
// Threads. The clock's calls come on the simulation's threads, the server's on the I/O
// thread; a command's change is told on the command's thread before Control returns. One
// mutex guards the listeners and what was told, and only the listeners' calls (which post)
// run under it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/SimulationClock.h"
#include "serverlink/Playback.h"

namespace ostrel::detail::clock {

class ClockLink final : public PlaybackLink, public ClockListener {
 public:
  /// About 60 time messages a second at most while time runs.
  static constexpr std::chrono::nanoseconds kTickEvery{16'666'667};

  /// Listens to `clock` from now on.
  explicit ClockLink(std::shared_ptr<SimulationClock> clock);
  ~ClockLink() override;
  ClockLink(const ClockLink&) = delete;
  ClockLink& operator=(const ClockLink&) = delete;

  /// The run's start, and its end as far as it has come (the time now).
  std::uint64_t DataStartNs() const noexcept override;
  std::uint64_t DataEndNs() const noexcept override;
  PlaybackState Current() const override;
  PlaybackMark LastTold() const override;
  PlaybackAnswer Control(const PlaybackRequest& request) override;
  void AddListener(PlaybackListener* listener) override;
  void RemoveListener(PlaybackListener* listener) override;

  void OnClockTime(std::uint64_t timeNs) noexcept override;
  void OnClockChanged(const ClockStatus& status) noexcept override;

 private:
  PlaybackState StateOf(const ClockStatus& status) const noexcept;

  const std::shared_ptr<SimulationClock> m_clock;

  mutable std::mutex m_mutex;
  std::vector<PlaybackListener*> m_listeners;
  PlaybackMark m_told;
  std::uint64_t m_lastChange = 0;          // the clock's change count last told
  std::uint64_t m_lastChangeSequence = 0;  // the number it was told under
  std::chrono::steady_clock::time_point m_lastTick{};
};

}  // namespace ostrel::detail::clock
