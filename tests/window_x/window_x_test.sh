#!/usr/bin/env bash
# The operator window under a real X server: qnvdl on its own Xvfb display,
# driven by real mouse clicks (xdotool, through the server's XTEST input)
# against the simulated phone (qnvsim on a pseudo-terminal, mapped as COM3).
#
#   download  " by UART", START, the Imgset radio, DOWNLOAD at 921K, OK on
#             "Download Finished": the phone's NOR holds the image set byte
#             for byte.
#   cancel    the same at 115K on a phone that takes bytes at line speed,
#             Cancel in the middle of the transfer: the window is
#             disconnected and says so; after the phone is switched off and
#             on, START and DOWNLOAD write the whole image set.
#
# Usage: window_x_test.sh download|cancel QNVDL QNVSIM MAKE_SAMPLES PLACES
# PLACES is window_x_places, which measures where the controls lie.
# Exits 77 (skipped) where Xvfb or xdotool is missing.
set -euo pipefail

flow="$1" qnvdl="$2" qnvsim="$3" make_samples="$4" places="$5"
case "$flow" in download | cancel) ;; *)
  echo "unknown flow '$flow'" >&2
  exit 2
  ;;
esac
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs xvfb and xdotool)"
    exit 77
  fi
done

# Generous limits: a busy machine, maybe a sanitizer build. Time is not what
# these tests check.
START_LIMIT=30     # Xvfb, the simulator, the window appearing
CONNECT_LIMIT=120  # START until the phone is connected
JOB_LIMIT=300      # DOWNLOAD until "Download Finished"

work="$(mktemp -d "${TMPDIR:-/tmp}/qnv-window-x.XXXXXX")"
xvfb_pid="" sim_pid="" dl_pid=""
passed=0

stop() {  # $1: pid (may be empty); the simulator saves its flash on TERM
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
finish() {
  if [ "$passed" -eq 1 ]; then
    stop "$dl_pid"
    stop "$sim_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
    return
  fi
  # What the screen, the window and the phone looked like.
  [ -f "$work/Xvfb_screen0" ] && cp "$work/Xvfb_screen0" "$work/screen-at-failure.xwd"
  if [ -n "$dl_pid" ]; then
    echo "----- windows of qnvdl"
    for w in $(xdotool search --all --onlyvisible --pid "$dl_pid" --name '' 2>/dev/null); do
      echo "$w '$(xdotool getwindowname "$w")' $(xdotool getwindowgeometry "$w" | tr -s '\n ' ' ')"
    done
  fi
  stop "$dl_pid"
  stop "$sim_pid"
  for f in "$work"/logs/*.log "$work/qnvdl.out" "$work/qnvsim.out" "$work/xvfb.out"; do
    [ -s "$f" ] || continue
    echo "----- $f"
    cat "$f"
  done
  stop "$xvfb_pid"
  echo "kept for a look: $work (the screen at the failure: screen-at-failure.xwd)"
}
trap finish EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# until LIMIT WHAT COMMAND...: runs COMMAND every 0.2 s until it succeeds.
until_true() {
  local limit="$1" what="$2"
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || fail "no $what within $limit s"
    sleep 0.2
  done
}

# --- The X server: the first free display, found by Xvfb itself ---
# -noreset: by default the server resets when its last client leaves, and a
# client that connects during the reset (the window starting while an
# xdotool look ends) is dropped with "could not connect to display".
# -fbdir keeps the screen in a file, for a look after a failure.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -fbdir "$work" >"$work/xvfb.out" 2>&1 &
xvfb_pid=$!
exec 3>&-
display_known() { grep -q '^[0-9]\+$' "$work/display"; }
until_true "$START_LIMIT" "display from Xvfb" display_known
export DISPLAY=":$(cat "$work/display")"
# The window on the X server, not offscreen as the other window tests.
unset QT_QPA_PLATFORM
# Never the user's settings, configuration or session.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/logs"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- The image set, the phone and the window's settings ---
"$make_samples" --without-entire "$work/samples" >/dev/null
if [ "$flow" = download ]; then
  baud_index=2  # 921K
  sim_options=()
else
  baud_index=0  # 115K: about 30 s for the image set at line speed
  sim_options=(--pacing)
fi
# The window starts with the USB cable; " by UART" brings the UART port.
cat >"$XDG_CONFIG_HOME/qnvdl.INI" <<EOF
[QuokkaDL]
UartPort=2
UsbPort=0
m_nBaudRate=$baud_index
m_strImageFileName=$work/samples/imgset.img
SessionLogFolder=$work/logs
[Ports]
COM3=$work/phone
EOF
cp "$XDG_CONFIG_HOME/qnvdl.INI" "$work/places.INI"

mkdir "$work/state"
# The phone, with its flash kept in state/; $@: more qnvsim options.
start_phone() {
  "$qnvsim" --link "$work/phone" --state "$work/state" --quiet "$@" >>"$work/qnvsim.out" 2>&1 &
  sim_pid=$!
  until_true "$START_LIMIT" "port from qnvsim" test -e "$work/phone"
}
start_phone "${sim_options[@]}"

# --- Where to click: measured on this display ---
# Under AddressSanitizer: the X platform's D-Bus library leaves one
# allocation behind at exit, which is not this program's.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$places" "$work/places.INI" --box "  NOTICE  " "Download Finished" >"$work/places.out" ||
  fail "window_x_places could not measure the window"
declare -A at
while read -r name x y; do
  at[$name]="$x $y"
done <"$work/places.out"
for name in window by_uart start imgset download cancel box box_ok; do
  [ -n "${at[$name]:-}" ] || fail "window_x_places did not measure '$name'"
done

"$qnvdl" >"$work/qnvdl.out" 2>&1 &
dl_pid=$!
window=""
find_window() {
  kill -0 "$dl_pid" 2>/dev/null || fail "qnvdl ended"
  window="$(xdotool search --all --onlyvisible --pid "$dl_pid" --name 'Downloader' 2>/dev/null | head -n 1)"
  [ -n "$window" ]
}
until_true "$START_LIMIT" "window of qnvdl" find_window

# width height of a window
size_of() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  echo "$WIDTH $HEIGHT"
}
[ "$(size_of "$window")" = "${at[window]}" ] ||
  fail "the window is $(size_of "$window"), measured ${at[window]}: the places do not fit"

# click WINDOW NAME: a real button press on the control's centre.
click() {
  local x y
  read -r x y <<<"${at[$2]}"
  xdotool mousemove --sync --window "$1" "$x" "$y" click 1
  sleep 0.3
}

title() { xdotool getwindowname "$window"; }
title_has() { title | grep -qF -- "$1"; }
# The window's log, as its session logs keep it (one file per job).
log_text() { cat "$work"/logs/*.log 2>/dev/null || true; }
log_count() { log_text | grep -cF -- "$1" || true; }
log_count_at_least() { (($(log_count "$1") >= $2)); }

notice=""
find_notice() {
  notice="$(xdotool search --all --onlyvisible --pid "$dl_pid" --name 'NOTICE' 2>/dev/null | head -n 1)"
  [ -n "$notice" ]
}
notice_gone() { ! xdotool search --all --onlyvisible --pid "$dl_pid" --name 'NOTICE' >/dev/null 2>&1; }

# press NAME TEXT COUNT: clicks the window's button until its job has logged
# TEXT COUNT times in all. The window may still be finishing the job before
# (a button is enabled a moment after the job's last line); a click on a
# button that is not enabled, or on a busy window, does nothing.
press() {
  local name="$1" text="$2" count="$3" end=$((SECONDS + START_LIMIT))
  while :; do
    click "$window" "$name"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      log_count_at_least "$text" "$count" && return 0
      sleep 0.5
    done
    ((SECONDS < end)) || fail "'$text' not logged $count times after clicking $name"
  done
}

# START over UART; $1: how many connections the log shows afterwards.
connect() {
  press start "* Connecting to target phone" "$1"
  until_true "$CONNECT_LIMIT" "connection (log line 'Available')" log_count_at_least "Available" "$1"
  until_true "$START_LIMIT" "' COM3 (UART)' in the title" title_has " COM3 (UART)"
}

# DOWNLOAD until "Download Finished", then OK; $1: how many NOR driver
# downloads the log shows afterwards (one after each connection).
download_to_the_end() {
  press download "* NOR Flash Driver Download" "$1"
  until_true "$JOB_LIMIT" "'Download Finished' box" find_notice
  [ "$(size_of "$notice")" = "${at[box]}" ] ||
    fail "the notice is $(size_of "$notice"), a 'Download Finished' box is ${at[box]}"
  click "$notice" box_ok
  until_true "$START_LIMIT" "notice closing on OK" notice_gone
}

stop_phone() {
  stop "$sim_pid"
  sim_pid=""
}

check_flash() {
  stop_phone
  local file flash offset address length checked=0
  while read -r file flash offset address length; do
    [ "$file" = imgset.img ] || continue
    cmp -n "$length" -i "$offset:$((address))" "$work/samples/imgset.img" "$work/state/nor.bin" ||
      fail "NOR at $address differs from imgset.img at $offset ($length bytes)"
    checked=$((checked + 1))
  done <"$work/samples/samples.txt"
  ((checked > 0)) || fail "samples.txt places no image set"
  echo "the phone's NOR holds the image set's $checked sections byte for byte"
}

# --- The operator's clicks ---
click "$window" by_uart
connect 1
click "$window" imgset

if [ "$flow" = cancel ]; then
  press download "* NOR Flash Driver Download" 1
  # Progress is shown: the transfer runs and Cancel is enabled.
  until_true "$JOB_LIMIT" "percentage in the title" title_has "% Done"
  press cancel "  CANCELED" 2
  until_true "$START_LIMIT" "' Disconnected' in the title" title_has " Disconnected"
  [ "$(log_count "Turn Off the target phone!!!!!")" -eq 2 ] || fail "the turn-off line is not there twice"
  ! log_text | grep -qF "Download  Completed" || fail "the cancelled download completed"
  find_notice && fail "a notice after Cancel"
  echo "Cancel: the log says CANCELED, the window is disconnected"
  # As the log asks, the phone off and on: now taking bytes as fast as they come.
  stop_phone
  start_phone
  connect 2
fi

if [ "$flow" = cancel ]; then download_to_the_end 2; else download_to_the_end 1; fi
log_text | grep -qF "  * NOR : Imgset Download" || fail "no image-set header in the log"
[ "$(log_count "      Download  Completed")" -eq 1 ] || fail "the log does not say '      Download  Completed' once"
check_flash
passed=1
