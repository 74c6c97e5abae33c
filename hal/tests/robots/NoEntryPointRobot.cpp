// A robot library that forgot HALSIM_EXPORT_ROBOT: it exports no entry point.

#include <halsim/robot/Robot.h>

namespace {

class ForgottenRobot : public halsim::robot::Robot {};

}  // namespace

// Something exported, so that the library is a valid one with a symbol of its own.
extern "C" __attribute__((visibility("default"))) int HalsimTestForgottenRobot() {
  ForgottenRobot robot;
  return 0;
}
