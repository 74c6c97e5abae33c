#!/usr/bin/env bash
# Runs every benchmark of a built tree (default build/release) one after another, keeps
# each one's full output in <build>/bench-logs/, and ends with the summary table made of
# the "summary" lines they print. Exits non-zero when a benchmark fails. The soak (a
# thousand clients on the demo robot for ten minutes) is not among them: run
# <build>/bench/soak/korvane-soak-bench [MINUTES] [CLIENTS] by hand.
set -uo pipefail

build="${1:-build/release}"
logs="$build/bench-logs"
mkdir -p "$logs"

benches=(
  "publication:$build/bench/publication/publication_bench --benchmark_min_time=0.5"
  "network:$build/bench/network/korvane-network-bench"
  "peer:$build/bench/peer/korvane-peer-bench"
  "mcap:$build/bench/mcap/mcap_write_bench"
  "persistence:$build/bench/persistence/ostrel-persistence-bench"
  "persistent-set:$build/bench/persistence/ostrel-persistent-set-bench"
  "recording:$build/bench/recording/recording_bench"
  "replay:$build/bench/replay/replay_bench"
  "clock:$build/bench/clock/clock_bench"
  "robot-loop:$build/bench/robot/robot_loop_bench"
)

failed=()
ran=()
for entry in "${benches[@]}"; do
  name="${entry%%:*}"
  command="${entry#*:}"
  program="${command%% *}"
  if [[ ! -x "$program" ]]; then
    echo "bench: $program is not built (see the configure output for why)" >&2
    failed+=("$name")
    continue
  fi
  echo "== $name: $command"
  ran+=("$logs/$name.log")
  # shellcheck disable=SC2086 # the command's words are meant to split
  if ! $command 2>&1 | tee "$logs/$name.log"; then
    failed+=("$name")
  fi
done

echo
echo "== summary (full output in $logs/)"
((${#ran[@]})) && grep -h $'^summary\t' "${ran[@]}" |
  awk -F'\t' '{ printf "  %-62s %14s  %s\n", $2, $3, $4 }'

if ((${#failed[@]})); then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
