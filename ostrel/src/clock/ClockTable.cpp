#include "clock/ClockTable.h"

#include <utility>

#include "clock/ClockPaths.h"
#include "ostrel/HandleFunctions.h"

namespace ostrel::detail::clock {
namespace {

double Seconds(std::uint64_t ns) { return static_cast<double>(ns) / 1e9; }

}  // namespace

ClockTable::ClockTable(InstanceHandle instance, std::shared_ptr<SimulationClock> clock)
    : m_instance{instance},
      m_clock{std::move(clock)},
      m_time{GetEntry(instance, kTimePath)},
      m_playing{GetEntry(instance, kPlayingPath)},
      m_speed{GetEntry(instance, kSpeedPath)},
      m_step{GetEntry(instance, kStepPath)},
      m_fast{GetEntry(instance, kFastPath)},
      m_state{GetEntry(instance, kStatePath)} {
  Entry{GetEntry(instance, kPeriodPath)}.SetDouble(Seconds(m_clock->PeriodNs()));
  Publish(m_clock->Status());
  m_clock->AddListener(this);
  // A change between the first look and the listener's start is published now.
  Publish(m_clock->Status());
  const auto listen = [this](Entry& entry, Control control) {
    m_writeListeners.push_back(entry.AddListener(
        [this, control](const EntryNotification& notification) {
          if (notification.value) OnWrite(control, *notification.value);
        },
        kNotifyRemote));
  };
  listen(m_playing, Control::kPlaying);
  listen(m_speed, Control::kSpeed);
  listen(m_step, Control::kStep);
}

ClockTable::~ClockTable() {
  m_clock->RemoveListener(this);
  Close();
}

void ClockTable::Close() {
  if (m_writeListeners.empty()) return;
  for (const ListenerHandle listener : std::exchange(m_writeListeners, {})) {
    RemoveEntryListener(listener);
  }
  // A write being heard still uses this table: let it end (an instance being destroyed has
  // stopped its notifier already, and this returns at once).
  WaitForNotifierQueue(m_instance, 10.0);
}

void ClockTable::OnClockTime(std::uint64_t timeNs) noexcept {
  std::lock_guard lock{m_mutex};
  if (timeNs < m_lastTimeNs) return;
  m_lastTimeNs = timeNs;
  m_time.SetDouble(Seconds(timeNs));
}

void ClockTable::OnClockChanged(const ClockStatus& status) noexcept { Publish(status); }

void ClockTable::OnWrite(Control control, const Value& value) {
  // The write policy has checked the values; a type the store let through otherwise (a
  // client's first value of an entry it made) is put right by the publication below.
  ClockRequest request;
  switch (control) {
    case Control::kPlaying:
      if (value.type() == OSTREL_BOOLEAN) request.play = value.GetBoolean();
      break;
    case Control::kSpeed:
      if (value.type() == OSTREL_DOUBLE) request.speed = value.GetDouble();
      break;
    case Control::kStep:
      if (value.type() == OSTREL_DOUBLE && value.GetDouble() >= 1.0 &&
          value.GetDouble() <= kClockMaxSteps) {
        request.steps = static_cast<std::uint32_t>(value.GetDouble());
      }
      break;
  }
  const bool any = request.play || request.speed || request.steps != 0;
  std::variant<ClockStatus, std::string> result =
      any ? m_clock->Control(request) : std::variant<ClockStatus, std::string>{m_clock->Status()};
  Publish(std::holds_alternative<ClockStatus>(result) ? std::get<ClockStatus>(result)
                                                      : m_clock->Status());
}

void ClockTable::Publish(const ClockStatus& status) {
  std::lock_guard lock{m_mutex};
  // A state older than one published already lost a race with it: the newer one stays.
  if (m_published && status.change < m_lastChange) return;
  m_lastChange = status.change;
  m_playing.SetBoolean(status.phase == ClockPhase::kPlaying);
  m_speed.SetDouble(status.speed);
  m_fast.SetBoolean(status.unthrottled);
  m_state.SetString(ClockPhaseName(status.phase));
  // While a step runs the entry keeps the periods a client asked for; 0 once none runs.
  if (status.phase != ClockPhase::kStepping || !m_published) m_step.SetDouble(0.0);
  if (status.timeNs >= m_lastTimeNs || !m_published) {
    m_lastTimeNs = status.timeNs;
    m_time.SetDouble(Seconds(status.timeNs));
  }
  m_published = true;
}

}  // namespace ostrel::detail::clock
