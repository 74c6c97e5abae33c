#!/usr/bin/env bash
# The robot-API check fails for what it must refuse: a robot source that includes a
# simulation header, and one that calls a setter; and passes one on the robot API alone.
set -uo pipefail
check="$(dirname "${BASH_SOURCE[0]}")/robots-use-the-robot-api.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/include" "$scratch/setter" "$scratch/good"
printf '#include <halsim/PWMData.h>\n' >"$scratch/include/Robot.cpp"
printf '#include <halsim/robot/PwmMotor.h>\nvoid F() { HALSIM_SetPWMSpeed(0, 1.0); }\n' \
  >"$scratch/setter/Robot.cpp"
printf '#include <halsim/robot/RobotLibrary.h>\nHALSIM_EXPORT_ROBOT(MyRobot)\n' \
  >"$scratch/good/Robot.cpp"
failed=0
for bad in include setter; do
  if "$check" "$scratch/$bad" >/dev/null; then
    echo "FAIL: the check passed a robot that $bad-s past the robot API"
    failed=1
  fi
done
if ! "$check" "$scratch/good" >/dev/null; then
  echo "FAIL: the check refused a robot on the robot API alone"
  failed=1
fi
exit "$failed"
