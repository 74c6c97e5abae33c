#!/usr/bin/env bash
# Replays the kept regression inputs of each fuzz target, then fuzzes each target for a
# bounded time from its seed corpus. Fails on any crash, sanitizer report or failed check,
# and says where the input that caused it was written.
# Usage: run-fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$build/fuzz-work
targets=(decode compact session mcap persistence)

# A failed check aborts; leaks count as failures; stack traces name our sources.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Every kept input of every target, so that one report lists all that still fail.
failed=0
for t in "${targets[@]}"; do
  shopt -s nullglob
  inputs=("$here/regressions/$t"/*)
  shopt -u nullglob
  mkdir -p "$work/$t/artifacts"
  for input in "${inputs[@]}"; do
    if ! "$build/ostrel/fuzz/ostrel_fuzz_$t" -timeout=60 -artifact_prefix="$work/$t/artifacts/" \
      "$input" >"$work/$t/replay.log" 2>&1; then
      grep -E "fuzzer: |ERROR|runtime error|Assertion" "$work/$t/replay.log" | head -n 3 >&2
      echo "error: fuzz target $t fails on the kept input $input" >&2
      failed=1
    fi
  done
  echo "fuzz: replayed ${#inputs[@]} kept input(s) of $t"
done
((failed == 0)) || exit 1

# One target's bounded run; its lines are printed once it ends.
fuzz_target() {
  local t=$1
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  # A target's dictionary (the protocols' words), where it has one.
  local dict=()
  if [[ -f $here/$t.dict ]]; then dict=(-dict="$here/$t.dict"); fi
  # New inputs go to the build tree's corpus; the seeds in the repository stay as they are.
  if ! "$build/ostrel/fuzz/ostrel_fuzz_$t" -max_total_time="$seconds" -timeout=60 "${dict[@]}" \
    -artifact_prefix="$work/$t/artifacts/" -print_final_stats=1 \
    "$work/$t/corpus" "$here/seeds/$t" >"$work/$t/fuzz.log" 2>&1; then
    tail -n 60 "$work/$t/fuzz.log" >&2
    echo "error: fuzz target $t failed; the input is in $work/$t/artifacts/ (add it to ostrel/fuzz/regressions/$t/ with the fix)" >&2
    return 1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/fuzz.log")
  echo "fuzz: $t ran ${runs:-?} inputs in ${seconds} s, no failure"
}

# Each fuzzer uses one core: as many run at once as there are cores (FUZZ_JOBS to choose),
# so that every target still gets its whole time.
parallel=${FUZZ_JOBS:-$(nproc)}
running=0
for t in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  echo "fuzz: running $t for ${seconds} s"
  fuzz_target "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
