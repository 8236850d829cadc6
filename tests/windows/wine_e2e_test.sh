#!/usr/bin/env bash
# The Windows qnvdl-cli.exe under Wine against the simulated phone, side by
# side with the Linux qnvdl-cli on the same inputs: each case runs once per
# build against a phone of its own, and both must end with the same exit
# status and leave the same flash (and the same dump files) byte for byte.
# Wine reaches the phone's pseudo-terminal through a COM port: a link in the
# Wine prefix, dosdevices/comN -> /dev/pts/M.
#
# Usage: tests/windows/wine_e2e_test.sh LINUX_BUILD WINDOWS_BUILD
#   LINUX_BUILD: a Linux build folder with qnvsim, qnvdl-cli and make_samples
#   WINDOWS_BUILD: the windows preset's build folder (cli/qnvdl-cli.exe)
# QNV_WINE_COM picks the COM port (default com5).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 LINUX_BUILD WINDOWS_BUILD" >&2
  exit 2
fi
LINUX_BUILD="$(realpath "$1")"
WINDOWS_BUILD="$(realpath "$2")"
SIM="$LINUX_BUILD/sim/qnvsim"
LINUX_CLI="$LINUX_BUILD/cli/qnvdl-cli"
WINDOWS_CLI="$WINDOWS_BUILD/cli/qnvdl-cli.exe"
for program in "$SIM" "$LINUX_CLI" "$LINUX_BUILD/tools/make_samples" "$WINDOWS_CLI"; do
  if [ ! -x "$program" ] && [ ! -f "$program" ]; then
    echo "wine e2e: $program is not built" >&2
    exit 2
  fi
done

SCALE=0.05
COM="${QNV_WINE_COM:-com5}"
COM_NAME="$(echo "$COM" | tr '[:lower:]' '[:upper:]')"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qnv-wine-e2e.XXXXXX")"

SIM_PID=""
stop_phone() {
  if [ -n "$SIM_PID" ] && kill -0 "$SIM_PID" 2>/dev/null; then
    kill -TERM "$SIM_PID" # the simulator saves its flash on the way out
    wait "$SIM_PID" || true
  fi
  SIM_PID=""
}
cleanup() {
  stop_phone
  rm -f "$WINEPREFIX/dosdevices/$COM"
  if [ -z "${QNV_KEEP_WORK:-}" ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

bash "$(dirname "$0")/wine_prefix.sh"
# The Wine server outlives each program and keeps the output it was started
# with; it reports its objects there when a COM port's pseudo-terminal hangs
# up. Started here (after any earlier one has gone), that goes to a log of its
# own, not into a program's output.
timeout 60 wineserver -w || true
wineserver -p 30 >"$WORK/wineserver.log" 2>&1 || true

cd "$WORK"
"$LINUX_BUILD/tools/make_samples" --split-entire samples >/dev/null

# $1: the phone's folder; the rest: more qnvsim options.
start_phone() {
  local dir="$1"
  shift
  mkdir -p "$dir/state"
  "$SIM" --link "$dir/phone" --state "$dir/state" --time-scale "$SCALE" --quiet "$@" \
    >"$dir/qnvsim.log" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 1 200); do # up to 20 s for the phone's port
    if [ -e "$dir/phone" ]; then
      ln -sfn "$(readlink -f "$dir/phone")" "$WINEPREFIX/dosdevices/$COM"
      return 0
    fi
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "wine e2e: qnvsim did not start:" >&2
  cat "$dir/qnvsim.log" >&2
  exit 1
}

# $1: linux or windows, $2: the phone's folder; the rest: the operations.
# Runs in the phone's folder, so relative names mean the same to both.
run_cli() {
  local side="$1" dir="$2"
  shift 2
  local status=0
  if [ "$side" = linux ]; then
    (cd "$dir" && "$LINUX_CLI" --port COM3 --port-map "COM3=$dir/phone" --cable uart \
      --speed 921K --time-scale "$SCALE" --no-progress "$@") >"$dir/cli.log" 2>&1 || status=$?
  else
    (cd "$dir" && wine "$WINDOWS_CLI" --port "$COM_NAME" --cable uart --speed 921K \
      --time-scale "$SCALE" --no-progress "$@") >"$dir/cli.log" 2>&1 || status=$?
  fi
  echo "$status"
}

failures=0
cases=0
check() {
  local what="$1" ok="$2"
  cases=$((cases + 1))
  if [ "$ok" = 1 ]; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}

# $1: the case's name, $2: the exit status both must give, $3: qnvsim's
# options (one word list); the rest: the operations.
same_on_both() {
  local name="$1" expected="$2" sim_options="$3"
  shift 3
  local side status dir
  for side in linux windows; do
    dir="$WORK/$name/$side"
    mkdir -p "$dir"
    ln -s ../../samples "$dir/samples"
    # shellcheck disable=SC2086
    start_phone "$dir" $sim_options
    status="$(run_cli "$side" "$dir" "$@")"
    stop_phone
    echo "$status" >"$dir/status"
    if [ "$status" != "$expected" ]; then
      echo "  $side exited $status, not $expected; its output:" >&2
      sed 's/^/    /' "$dir/cli.log" >&2
    fi
  done
  local linux="$WORK/$name/linux" windows="$WORK/$name/windows"
  check "$name: both exit $expected" \
    "$([ "$(cat "$linux/status")" = "$expected" ] && [ "$(cat "$windows/status")" = "$expected" ] && echo 1)"
  check "$name: the same flash" "$(diff -r "$linux/state" "$windows/state" >/dev/null && echo 1)"
  local dump
  for dump in "$linux"/*.dmp; do
    [ -e "$dump" ] || continue
    check "$name: the same $(basename "$dump")" \
      "$(cmp -s "$dump" "$windows/$(basename "$dump")" && echo 1)"
  done
}

same_on_both imgset-rsrc1 0 "" \
  start download "imgset=samples/imgset.img" download "rsrc1=samples/rsrc1.rc1" disconnect
same_on_both dumps 0 "" \
  start dump nor 0 FFFF nor.dmp dump nand 970000 98FFFF nand.dmp disconnect
same_on_both failing-phone 1 "--fail-at 1" \
  start download "rsrc1=samples/rsrc1.rc1" disconnect
same_on_both missing-file 4 "" \
  start download "imgset=samples/no-such-file.img" disconnect

# Ctrl-C in the middle of a transfer: both builds end cancelled (5), and the
# Windows one within a second of the interrupt.
ctrl_c() {
  local side="$1"
  local dir="$WORK/ctrl-c/$side"
  mkdir -p "$dir"
  ln -s ../../samples "$dir/samples"
  start_phone "$dir"
  local cli_pid
  if [ "$side" = linux ]; then
    (cd "$dir" && exec "$LINUX_CLI" --port COM3 --port-map "COM3=$dir/phone" --cable uart \
      --speed 115K --time-scale "$SCALE" --no-progress --events events.jsonl \
      start download "rsrc1=samples/rsrc1.rc1" disconnect) >"$dir/cli.log" 2>&1 &
  else
    (cd "$dir" && exec wine "$WINDOWS_CLI" --port "$COM_NAME" --cable uart --speed 115K \
      --time-scale "$SCALE" --no-progress --events events.jsonl \
      start download "rsrc1=samples/rsrc1.rc1" disconnect) >"$dir/cli.log" 2>&1 &
  fi
  cli_pid=$!
  # Until the phone has taken the first block of the file.
  local waited=0
  until grep -q '"event":"block"' "$dir/events.jsonl" 2>/dev/null; do
    sleep 0.05
    waited=$((waited + 1))
    if [ "$waited" -gt 1200 ] || ! kill -0 "$cli_pid" 2>/dev/null; then break; fi
  done
  local before after status=0
  before="$(date +%s%N)"
  kill -INT "$cli_pid" 2>/dev/null || true
  wait "$cli_pid" || status=$?
  after="$(date +%s%N)"
  stop_phone
  echo "$status" >"$dir/status"
  echo $(((after - before) / 1000000)) >"$dir/ms"
  if [ "$status" != 5 ]; then
    echo "  $side exited $status after Ctrl-C, not 5; its output:" >&2
    sed 's/^/    /' "$dir/cli.log" >&2
  fi
}
ctrl_c linux
ctrl_c windows
check "ctrl-c: both exit 5" \
  "$([ "$(cat "$WORK/ctrl-c/linux/status")" = 5 ] && [ "$(cat "$WORK/ctrl-c/windows/status")" = 5 ] && echo 1)"
windows_ms="$(cat "$WORK/ctrl-c/windows/ms")"
check "ctrl-c: Windows ended ${windows_ms} ms after the interrupt (at most 1000)" \
  "$([ "$windows_ms" -le 1000 ] && echo 1)"

echo "$((cases - failures)) of $cases checks passed"
[ "$failures" -eq 0 ]
