#!/usr/bin/env bash
# The dry run's predicted time against a real run into the paced simulator
# (qnvsim --read-ahead 4096, the tool's bytes taken as a UART driver takes
# them), at 115K and 921K: a NOR item (the image set), a NAND item (rsrc1),
# the file system, and the whole phone (start --auto-all). Each job starts
# with `start`; the actual time is the run's result event's elapsed_s, from
# the start of the run, so it includes the wait for the phone's first boot
# signal that the prediction leaves out.
#
#   bench/prediction.sh [115K|921K ...]
#
# QNV_BENCH_BUILD_DIR: the build folder (build/default). QNV_BENCH_TIME_SCALE:
# the pauses' time scale, in the tool and the phone alike (default 1).
# QNV_BENCH_JOBS: the jobs to run (default "nor nand fs whole").
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${QNV_BENCH_BUILD_DIR:-build/default}"
SCALE="${QNV_BENCH_TIME_SCALE:-1}"
WORK="$BIN/bench-prediction"
PORT_LINK="$WORK/phone"
SPEEDS=("$@")
[ ${#SPEEDS[@]} -eq 0 ] && SPEEDS=(115K 921K)

cmake --build "$BIN" -j2 --target qnvdl-cli qnvsim make_samples >/dev/null
rm -rf "$WORK"
mkdir -p "$WORK"
"$BIN/tools/make_samples" "$WORK/samples" >/dev/null
S="$WORK/samples"
WHOLE=(--imgset "$S/imgset.img" --rsrc1 "$S/rsrc1.rc1" --rsrc2 "$S/rsrc2.rc2" --fs "$S/fs.hvz")

source bench/sim_phone.sh

printf '%-11s %-5s %11s %9s %9s %7s\n' job speed bytes_out predicted actual ratio
for speed in "${SPEEDS[@]}"; do
  for job in ${QNV_BENCH_JOBS:-nor nand fs whole}; do
    case $job in
      nor) ops=(start download "imgset=$S/imgset.img") ;;
      nand) ops=(start download "rsrc1=$S/rsrc1.rc1") ;;
      fs) ops=(start download "fs=$S/fs.hvz") ;;
      whole) ops=("${WHOLE[@]}" --auto-all start) ;;
    esac
    rm -f "$PORT_LINK"
    "$BIN/sim/qnvsim" --read-ahead 4096 --link "$PORT_LINK" --time-scale "$SCALE" \
      >"$WORK/qnvsim.log" 2>&1 &
    SIM_PID=$!
    for _ in $(seq 1 100); do
      [ -e "$PORT_LINK" ] && break
      sleep 0.1
    done
    common=(--port "$PORT_LINK" --cable uart --speed "$speed" --time-scale "$SCALE")
    "$BIN/cli/qnvdl-cli" "${common[@]}" --dry-run --events "$WORK/plan.json" "${ops[@]}" \
      >"$WORK/plan.log"
    if ! "$BIN/cli/qnvdl-cli" "${common[@]}" --no-progress --events "$WORK/run.json" \
        "${ops[@]}" >"$WORK/cli.log" 2>&1; then
      echo "prediction: the $job job at $speed failed:" >&2
      tail -5 "$WORK/cli.log" >&2
      exit 1
    fi
    stop_phone
    read -r predicted bytes < <(python3 -c '
import json, sys
plans = [json.loads(l) for l in open(sys.argv[1]) if "\"plan\"" in l]
out = sum(s["bytes_out"] for p in plans for s in p["steps"])
print(sum(p["predicted_s"] for p in plans), out)' "$WORK/plan.json")
    actual=$(python3 -c '
import json, sys
print([json.loads(l) for l in open(sys.argv[1]) if "\"result\"" in l][-1]["elapsed_s"])' \
      "$WORK/run.json")
    printf '%-11s %-5s %11d %9.1f %9.1f %7.3f\n' "$job" "$speed" "$bytes" "$predicted" "$actual" \
      "$(echo "$actual / $predicted" | bc -l)"
  done
done
