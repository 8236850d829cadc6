#!/bin/sh
# Runs the Windows serial port's tests under Wine against a COM port whose
# other end echoes: a pseudo-terminal with a small echoing peer behind it,
# linked into the Wine prefix as a COM port. Then runs the hang-up test on
# its own: the peer closes its end when it receives "<hang-up>".
#
#   tests/platform/win32/run_serial_tests.sh [TEST_PROGRAM.exe] [COM_NUMBER]
#
# The program defaults to the platform tests of the windows preset, the
# port to COM7. Needs wine and python3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../../build/windows/tests/windows/qnv_windows_platform_tests.exe}
number=${2:-7}
prefix=${WINEPREFIX:-$HOME/.wine}
link="$prefix/dosdevices/com$number"
work=$(mktemp -d)
peer_pid=""

cleanup() {
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; fi
  # Only our own link goes: it points at a pseudo-terminal.
  if [ -L "$link" ] && readlink "$link" | grep -q '^/dev/pts/'; then rm -f "$link"; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

if [ ! -f "$program" ]; then
  echo "no test program at $program" >&2
  exit 2
fi
if [ -e "$link" ] && ! readlink "$link" | grep -q '^/dev/pts/'; then
  echo "$link exists and is no pseudo-terminal of ours; pick another COM number" >&2
  exit 2
fi

# The echoing peer: raw, echoes everything until "<hang-up>" arrives, then
# closes the master so the port's side sees a hang-up.
start_peer() {
  rm -f "$work/pts"
  python3 - "$work/pts" <<'PEER' &
import fcntl, os, sys, termios, time, tty
# The terminal becomes ours alone: Wine's server, opening it first, would
# take it as its controlling terminal and get the hang-up signal.
os.setsid()
master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
tty.setraw(slave)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(os.ttyname(slave))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
seen = b""
while True:
    try:
        data = os.read(master, 4096)
    except OSError:
        time.sleep(0.01)
        continue
    seen = (seen + data)[-64:]
    if b"<hang-up>" in seen:
        os.close(master)
        sys.exit(0)
    os.write(master, data)
PEER
  peer_pid=$!
  for _ in $(seq 100); do
    [ -f "$work/pts" ] && break
    sleep 0.1
  done
  [ -f "$work/pts" ] || { echo "the echoing peer did not start" >&2; exit 1; }
  mkdir -p "$prefix/dosdevices"
  ln -sfn "$(cat "$work/pts")" "$link"
}

stop_peer() {
  kill "$peer_pid" 2>/dev/null || true
  wait "$peer_pid" 2>/dev/null || true
  peer_pid=""
}

status=0
start_peer
QNV_TEST_COM_PORT="COM$number" WINEDEBUG=-all wine "$program" \
  --gtest_filter='SerialPortWin32.*:SerialPortOnComPort.*' || status=1
stop_peer

start_peer
QNV_TEST_COM_PORT="COM$number" QNV_TEST_COM_HANG_UP=1 WINEDEBUG=-all wine "$program" \
  --gtest_filter='SerialPortOnComPort.PeerHangUpMakesReadFailAsGone' || status=1
stop_peer
exit $status
