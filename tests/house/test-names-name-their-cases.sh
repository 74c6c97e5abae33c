#!/usr/bin/env bash
# Every test of the suite is named by its case. A name that holds a printed parameter
# ("# GetParam() = 160-byte object <...>") differs from build to build and widens every
# line of ctest's output, so each is refused here, as is an empty list.
# Usage: test-names-name-their-cases.sh <ctest> <build folder>
set -uo pipefail
ctest="$1"
build="$2"
if ! listing="$("$ctest" --test-dir "$build" -N 2>&1)"; then
  echo "FAIL: ctest could not list the tests: $listing"
  exit 1
fi
names="$(sed -nE 's/^ *Test +#[0-9]+: //p' <<<"$listing")"
if [[ -z $names ]]; then
  echo "FAIL: ctest listed no test in $build"
  exit 1
fi
unfit="$(grep -vE '^[A-Za-z0-9_.:/-]+$' <<<"$names")"
if [[ -n $unfit ]]; then
  echo "FAIL: names that are not a case's name (give the cases a name generator and a PrintTo):"
  cut -c1-160 <<<"$unfit"
  exit 1
fi
echo "$(wc -l <<<"$names") test names, each a case's name"
