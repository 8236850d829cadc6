#!/usr/bin/env bash
# Runs the end-to-end suites (every test labelled `end-to-end`: the tool
# against the phone simulator) N times in a row while a CPU hog keeps every
# core busy, and stops at the first round that fails. A test that depends on
# an idle machine shows up here long before it blocks a landing.
#
# Usage: scripts/stress-tests.sh N [preset] [ctest -R regex]
#   N       rounds (default 20)
#   preset  build preset, already built (default: default)
#   regex   only the tests whose names match (default: all end-to-end tests)
# Each round's ctest output goes to build/<preset>/stress/round-K.log.
# With STRESS_THREADS=1 the state of every thread of the running tests (its
# state letter, where it waits, and as root its kernel stack) is written
# twice a second to build/<preset>/stress/threads-round-K.log, kept for a
# failed round only: a test stuck in the kernel shows where.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-20}"
preset="${2:-default}"
only="${3:-}"
build="build/$preset"
if [[ ! -d "$build" ]]; then
  echo "stress-tests: $build is missing: build the '$preset' preset first" >&2
  exit 2
fi
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "stress-tests: N must be a positive number of rounds, not '$rounds'" >&2
  exit 2
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cores="$(nproc)"
logs="$build/stress"
mkdir -p "$logs"

sampler=""
stop_sampler() {
  if [[ -n "$sampler" ]]; then
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
  fi
  sampler=""
}
# Samples the threads of the test programs run from this build folder.
sample_threads() {
  local out="$1" dir pid task
  dir="$(cd "$build" && pwd)/"
  while :; do
    for pid in $(pgrep -f "^$dir" || true); do
      {
        echo "=== $(date +%s.%N) pid $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-200)"
        for task in /proc/"$pid"/task/*; do
          echo "-- ${task##*/} $(cut -d' ' -f3 "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
          cat "$task/stack" 2>/dev/null || true
        done
      } >>"$out" 2>/dev/null
    done
    sleep 0.5
  done
}
hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_sampler; stop_hogs' EXIT INT TERM
# One busy loop per core, at the tests' own priority.
for _ in $(seq "$cores"); do
  bash -c 'while :; do :; done' &
  hogs+=("$!")
done

filter=(-L end-to-end)
[[ -n "$only" ]] && filter+=(-R "$only")
started=$SECONDS
for round in $(seq "$rounds"); do
  log="$logs/round-$round.log"
  t0=$SECONDS
  threads="$logs/threads-round-$round.log"
  rm -f "$threads"
  if [[ "${STRESS_THREADS:-0}" == 1 ]]; then
    sample_threads "$threads" &
    sampler=$!
  fi
  if ctest --test-dir "$build" "${filter[@]}" -j "$cores" --output-on-failure >"$log" 2>&1; then
    summary="$(grep -E 'tests passed' "$log" | tail -1 || true)"
    stop_sampler
    rm -f "$threads"
    echo "round $round/$rounds clean in $((SECONDS - t0)) s: $summary (load $(cut -d' ' -f1 /proc/loadavg))"
  else
    stop_sampler
    echo "round $round/$rounds FAILED after $((SECONDS - t0)) s; see $log:" >&2
    sed -n '/The following tests FAILED/,$p' "$log" >&2
    [[ -f "$threads" ]] && echo "thread states while it ran: $threads" >&2
    exit 1
  fi
done
echo "$rounds clean rounds under $cores busy cores in $((SECONDS - started)) s"
