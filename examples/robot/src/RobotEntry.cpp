// The one symbol korvane-sim --robot looks for: it makes the robot.

#include <halsim/robot/RobotLibrary.h>

#include "MyRobot.h"

HALSIM_EXPORT_ROBOT(robot::MyRobot)
