#!/usr/bin/env bash
# A robot program uses the robot API (halsim/robot/) only, never the simulation's own
# headers and setters: lists every line of the C++ sources under the folders given that
# includes another halsim header or names a HALSIM_ function (HALSIM_EXPORT_ROBOT and
# HALSIM_ROBOT_* are the robot API's own), and exits 1 when there is any, or no source at all.
# Tests (under a tests/ folder) are test benches: they may set the simulation directly.
# Usage: robots-use-the-robot-api.sh <folder>...
set -uo pipefail
mapfile -d '' sources < <(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) \
  -not -path '*/tests/*' -print0)
if ((${#sources[@]} == 0)); then
  echo "FAIL: no C++ source under $*"
  exit 1
fi
# The robot API's own macros are taken out of each line before it is looked at.
offending="$(awk '{
  line = $0
  gsub(/HALSIM_EXPORT_ROBOT|HALSIM_ROBOT_[A-Z_]+/, "", line)
  if (line ~ /#include *[<"]halsim\// && line !~ /#include *[<"]halsim\/robot\//) print FILENAME ":" FNR ": " $0
  else if (line ~ /HALSIM_[A-Za-z]/) print FILENAME ":" FNR ": " $0
}' "${sources[@]}")"
if [[ -n $offending ]]; then
  echo "FAIL: a robot program reaches past the robot API (use halsim/robot/ and its World.h):"
  echo "$offending"
  exit 1
fi
echo "${#sources[@]} robot sources, each on the robot API alone"
