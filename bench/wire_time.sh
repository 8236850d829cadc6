#!/usr/bin/env bash
# A NOR item (manual_nor.img) and a NAND item (rsrc1.rc1) over the cable into
# qnvsim with --pacing, at 115K and 921K. Prints each step's elapsed time (the
# tool's "Elapsed Time" line) divided by its bytes' time on the wire plus the
# phone's fixed pauses of the step (goal: close to 1), and divided by the
# wire time alone (`line`): the time scale shortens the pauses, never the
# line, so `line` is at least 1 at any scale; a step that took less than its
# bytes' time on the wire is reported on standard error.
#
#   bench/wire_time.sh
#
# QNV_BENCH_BUILD_DIR: the build folder (build/default). QNV_BENCH_TIME_SCALE:
# the time scale of the pauses, in the tool, the phone and the sum alike
# (default 1: the real pauses; the line is never scaled).
#
# The pauses are the constants of link/protocol_timings.h, counted as the
# step takes them over the cable: the open pause, the link's settle pause,
# the speed command, then per block of the phone's block size (qnvsim asks
# for 0x20000): NOR_UART_BLOCK_PAUSE_MS, and SHORT_BLOCK_SUM_PAUSE_MS for a
# short block; NAND_UART_START_PAUSE_MS once, per block CHECKSUM_PAUSE_MS and
# NAND_UART_SECTOR_ACK_PAUSE_MS, and for a short block also
# SHORT_BLOCK_READ_PAUSE_MS and SHORT_BLOCK_SUM_PAUSE_MS. The wire bytes are
# the file's, the command frame's 16 and 8 per block of the block exchange.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${QNV_BENCH_BUILD_DIR:-build/default}"
SCALE="${QNV_BENCH_TIME_SCALE:-1}"
WORK="$BIN/bench-wire-time"
PORT_LINK="$WORK/phone"
TIMINGS=link/protocol_timings.h
BLOCK=131072

cmake --build "$BIN" -j2 --target qnvdl-cli qnvsim make_samples >/dev/null
rm -rf "$WORK"
mkdir -p "$WORK"
"$BIN/tools/make_samples" "$WORK/samples" >/dev/null

ms() { sed -n "s/^constexpr uint32_t $1 = \([0-9]*\);.*/\1/p" "$TIMINGS"; }

source bench/sim_phone.sh

# pauses FLASH SIZE SPEED: the step's fixed pauses in protocol milliseconds.
pauses() {
  local flash=$1 size=$2 speed=$3
  local blocks=$(((size + BLOCK - 1) / BLOCK)) short=0 total
  [ $((size % BLOCK)) -ne 0 ] && short=1
  total=$(($(ms STEP_OPEN_PAUSE_MS) + $(ms LINK_CREATE_SETTLE_MS) + $(ms SET_BAUD_RATE_PAUSE_MS)))
  if [ "$flash" = nor ]; then
    total=$((total + blocks * $(ms NOR_UART_BLOCK_PAUSE_MS) + short * $(ms SHORT_BLOCK_SUM_PAUSE_MS)))
  else
    total=$((total + $(ms NAND_UART_START_PAUSE_MS)))
    total=$((total + blocks * ($(ms CHECKSUM_PAUSE_MS) + $(ms NAND_UART_SECTOR_ACK_PAUSE_MS))))
    total=$((total + short * ($(ms SHORT_BLOCK_READ_PAUSE_MS) + $(ms SHORT_BLOCK_SUM_PAUSE_MS))))
  fi
  echo "$total"
}

printf '%-6s %-5s %9s %9s %9s %9s %7s %7s\n' item speed bytes wire_s pause_s elapsed ratio line
for speed in 115K 921K; do
  rate=115200
  [ "$speed" = 921K ] && rate=921600
  for entry in "nor manual_nor.img nor@0x1800000" "nand rsrc1.rc1 rsrc1"; do
    read -r flash file item <<<"$entry"
    size=$(stat -c %s "$WORK/samples/$file")
    "$BIN/sim/qnvsim" --pacing --link "$PORT_LINK" --time-scale "$SCALE" >"$WORK/qnvsim.log" 2>&1 &
    SIM_PID=$!
    for _ in $(seq 1 100); do
      [ -e "$PORT_LINK" ] && break
      sleep 0.1
    done
    if ! "$BIN/cli/qnvdl-cli" --port "$PORT_LINK" --cable uart --speed "$speed" \
        --time-scale "$SCALE" --no-progress \
        start download "$item=$WORK/samples/$file" >"$WORK/cli.log" 2>&1; then
      echo "wire_time: the $flash download at $speed failed:" >&2
      tail -5 "$WORK/cli.log" >&2
      exit 1
    fi
    stop_phone
    elapsed=$(sed -n 's/.*Elapsed Time : *\([0-9.]*\)s.*/\1/p' "$WORK/cli.log" | tail -1)
    blocks=$(((size + BLOCK - 1) / BLOCK))
    wire=$(echo "($size + 16 + 8 * $blocks) * 10 / $rate" | bc -l)
    pause=$(echo "$(pauses "$flash" "$size" "$speed") * $SCALE / 1000" | bc -l)
    printf '%-6s %-5s %9d %9.2f %9.2f %9.1f %7.3f %7.3f\n' "$flash" "$speed" "$size" "$wire" \
        "$pause" "$elapsed" "$(echo "$elapsed / ($wire + $pause)" | bc -l)" \
        "$(echo "$elapsed / $wire" | bc -l)"
    # The log gives the elapsed time to a tenth of a second.
    if [ "$(echo "$elapsed + 0.05 < $wire" | bc -l)" = 1 ]; then
      echo "wire_time: the $flash download at $speed took ${elapsed} s, less than its" \
        "bytes' time on the wire" >&2
    fi
  done
done
