/*
 * Turns a loop time into driver station state. Play keeps nothing between calls: it derives mode
 * and time left from `time` and writes the station afresh.
 */
#include "MatchPlayer.h"

#include <halsim/robot/World.h>

#include "MatchCycle.h"

namespace demo {

using halsim::robot::Mode;
namespace world = halsim::robot::world;

MatchPlayer::MatchPlayer(int32_t allianceStation, double disabledSeconds)
    : m_allianceStation{allianceStation}, m_disabledSeconds{disabledSeconds} {}

void MatchPlayer::Play(double time) const {
  const MatchState match = MatchAt(time, m_disabledSeconds);
  world::DriverStation::SetAttached(true);
  world::DriverStation::SetStationId(m_allianceStation);
  switch (match.mode) {
    case MatchMode::kDisabled:
      world::DriverStation::SetMode(Mode::kDisabled);
      break;
    case MatchMode::kAutonomous:
      world::DriverStation::SetMode(Mode::kAutonomous);
      break;
    case MatchMode::kTeleop:
      world::DriverStation::SetMode(Mode::kTeleop);
      break;
  }
  // With 3 s disabled, time 4 is 1 s into autonomous, so 15 - 1 = 14 is written.
  world::DriverStation::SetMatchTime(match.matchTime);
}

}  // namespace demo
