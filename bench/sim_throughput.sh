#!/usr/bin/env bash
# Unpaced throughput of the entire-flash image written into qnvsim over USB
# by qnvdl-cli, against a plain copy of the same bytes through a pty pair
# (bench/pty_copy.py, 1 KiB writes like the tool's). Prints both in MB/s and
# their ratio (goal: at least 0.5): the medians, and the best run of each,
# which a loaded machine disturbs least.
#
#   bench/sim_throughput.sh [RUNS]     (default 5)
#
# QNV_BENCH_BUILD_DIR: the build folder (build/default); QNV_BENCH_SIM: another
# qnvsim to measure, e.g. one built from an older commit.
#
# The download's time is the phone's own: from the FC_NandProgram frame to
# the end of the program, as qnvsim's event lines stamp them, so the
# connection and the fixed pauses are not counted. Each run does one download
# and, right after it, one pty copy; the ratio is taken per run.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS="${1:-5}"
BIN="${QNV_BENCH_BUILD_DIR:-build/default}"
SCALE="${QNV_BENCH_TIME_SCALE:-0.01}"
WORK="$BIN/bench-sim-throughput"
PORT_LINK="$WORK/phone"
SIM="${QNV_BENCH_SIM:-$BIN/sim/qnvsim}"

cmake --build "$BIN" -j2 --target qnvdl-cli qnvsim make_samples >/dev/null
rm -rf "$WORK"
mkdir -p "$WORK"
"$BIN/tools/make_samples" "$WORK/samples" >/dev/null
IMAGE="$WORK/samples/entire_flash.dmp"
BYTES=$(stat -c %s "$IMAGE")
TICKS=$(getconf CLK_TCK)

source bench/sim_phone.sh

# One download into a fresh USB phone. Prints the transfer's seconds and the
# CPU seconds qnvsim used in the whole run.
timed_download() {
  "$SIM" --usb --link "$PORT_LINK" --time-scale "$SCALE" >"$WORK/qnvsim.log" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 1 100); do
    [ -e "$PORT_LINK" ] && break
    sleep 0.1
  done
  if ! "$BIN/cli/qnvdl-cli" --port COM3 --port-map "COM3=$PORT_LINK" --cable usb \
      --speed 921K --time-scale "$SCALE" --no-progress \
      start download "entire=$IMAGE" disconnect >"$WORK/cli.log" 2>&1; then
    echo "sim_throughput: the download failed:" >&2
    tail -5 "$WORK/cli.log" >&2
    exit 1
  fi
  local cpu
  cpu=$(awk -v t="$TICKS" '{ print ($14 + $15) / t }' "/proc/$SIM_PID/stat")
  stop_phone
  awk -v cpu="$cpu" '
    $2 == "frame" && $3 == "FC_NandProgram" { start = $1 }
    $2 == "flash" && $3 == "NAND" && $4 == "program" && $5 == "finished" { end = $1 }
    END {
      if (start == "" || end == "") { print "sim_throughput: no transfer in the phone log" > "/dev/stderr"; exit 1 }
      print end - start, cpu
    }' "$WORK/qnvsim.log"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { sort -g | head -1; }

sims=()
cpus=()
ptys=()
ratios=()
for run in $(seq 1 "$RUNS"); do
  read -r sim cpu <<<"$(timed_download)"
  pty=$(python3 bench/pty_copy.py "$IMAGE" 1024)
  sims+=("$sim")
  cpus+=("$cpu")
  ptys+=("$pty")
  ratios+=("$(echo "$pty / $sim" | bc -l)")
  printf 'run %d: qnvsim download %.3f s (qnvsim CPU %.2f s), pty copy %.3f s, ratio %.2f\n' \
      "$run" "$sim" "$cpu" "$pty" "${ratios[-1]}" >&2
done

sim=$(printf '%s\n' "${sims[@]}" | median)
cpu=$(printf '%s\n' "${cpus[@]}" | median)
pty=$(printf '%s\n' "${ptys[@]}" | median)
ratio=$(printf '%s\n' "${ratios[@]}" | median)
printf 'entire-flash image: %d bytes, medians of %d runs\n' "$BYTES" "$RUNS"
printf '  qnvsim over USB, unpaced: %6.3f s  %7.1f MB/s\n' "$sim" "$(echo "$BYTES / $sim / 1000000" | bc -l)"
printf '  qnvsim CPU, whole run:    %6.2f s\n' "$cpu"
printf '  plain pty-pair copy:      %6.3f s  %7.1f MB/s\n' "$pty" "$(echo "$BYTES / $pty / 1000000" | bc -l)"
printf '  ratio (goal >= 0.5):      %6.2f\n' "$ratio"
best_sim=$(printf '%s\n' "${sims[@]}" | least)
best_pty=$(printf '%s\n' "${ptys[@]}" | least)
printf 'best runs: qnvsim %.3f s, pty copy %.3f s, ratio %.2f\n' \
    "$best_sim" "$best_pty" "$(echo "$best_pty / $best_sim" | bc -l)"
