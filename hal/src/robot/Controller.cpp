// The controller's user button and power readings.

#include "halsim/robot/Controller.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "halsim/RoboRioData.h"
#include "robot/Rails.h"

namespace halsim::robot {
namespace {

using detail::kController;

// Every press of the user button since the process started, counted by one change callback
// on the thread of whoever set the button (a client's write-back, say), so that a press
// between two periods is not missed. Each Controller remembers the total it last took. The
// counter is never freed, so that a callback that started before a cancellation (the
// library does not wait for it) never touches freed memory.
std::atomic<std::uint64_t> totalPresses{0};

void CountPresses(const char* name, void*, const HAL_Value* value) {
  if (std::strcmp(name, "FPGAButton") == 0 && value->type == HAL_BOOLEAN &&
      value->data.v_boolean != 0) {
    totalPresses.fetch_add(1, std::memory_order_relaxed);
  }
}

// One registration, whatever the number of controllers; made again by each new controller,
// since a reset of the simulation (between tests) cancels every registration.
void ListenToTheButton() {
  static std::mutex mutex;
  std::lock_guard lock{mutex};
  HALSIM_CancelRoboRioAllCallbacks(kController, &CountPresses, nullptr);
  HALSIM_RegisterRoboRioAllCallbacks(kController, &CountPresses, nullptr, 0);
}

}  // namespace

Controller::Controller() {
  ListenToTheButton();
  // A button held now is no press.
  m_pressesTaken = totalPresses.load(std::memory_order_relaxed);
}

Controller::~Controller() = default;

unsigned int Controller::TakeUserButtonPresses() {
  const std::uint64_t total = totalPresses.load(std::memory_order_relaxed);
  const std::uint64_t presses = total - m_pressesTaken;
  m_pressesTaken = total;
  return static_cast<unsigned int>(presses);
}

bool Controller::GetUserButton() const { return HALSIM_GetRoboRioFPGAButton(kController) != 0; }

double Controller::GetBatteryVoltage() const { return HALSIM_GetRoboRioVInVoltage(kController); }

double Controller::GetInputCurrent() const { return HALSIM_GetRoboRioVInCurrent(kController); }

double Controller::GetRailVoltage(Rail rail) const {
  return detail::RailOf(rail).getVoltage(kController);
}

double Controller::GetRailCurrent(Rail rail) const {
  return detail::RailOf(rail).getCurrent(kController);
}

bool Controller::GetRailEnabled(Rail rail) const {
  return detail::RailOf(rail).getActive(kController) != 0;
}

int Controller::GetRailFaults(Rail rail) const {
  return detail::RailOf(rail).getFaults(kController);
}

void Controller::SetRailEnabled(Rail rail, bool enabled) {
  detail::RailOf(rail).setActive(kController, enabled ? 1 : 0);
}

}  // namespace halsim::robot
