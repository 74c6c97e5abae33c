/*
 * Defines the robot base's constructor and destructor, both defaulted.
 */
#include "halsim/robot/Robot.h"

namespace halsim::robot {

Robot::Robot() = default;
Robot::~Robot() = default;

}  // namespace halsim::robot
