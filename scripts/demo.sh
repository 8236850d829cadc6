#!/usr/bin/env bash
# The main job, end to end without a phone: installs what is missing, builds,
# starts the simulated phone (qnvsim) on a pseudo-terminal, writes sample
# images, flashes them with qnvdl-cli over the UART cable and over USB, and
# shows that the phone's flash holds them byte for byte.
# Safe to run again: everything it makes lives under build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."

SCALE="${QNV_DEMO_TIME_SCALE:-0.05}"   # the phone's pauses at 1/20 of their length
BIN="${QNV_DEMO_BUILD_DIR:-build/default}"  # another build folder only for development runs
WORK=build/demo
SAMPLES="$WORK/samples"
STATE="$WORK/phone-state"
PORT_LINK="$WORK/phone"

bash scripts/install-deps.sh
if [ "$BIN" = build/default ]; then
  cmake --preset default >/dev/null
else
  cmake -S . -B "$BIN" -DQNV_BUILD_TESTS=OFF -DQNV_BUILD_APP=OFF -DQNV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BIN" -j2 --target qnvdl-cli qnvsim make_samples

rm -rf "$WORK"
mkdir -p "$WORK" "$STATE"

SIM_PID=""
stop_phone() {
  if [ -n "$SIM_PID" ] && kill -0 "$SIM_PID" 2>/dev/null; then
    kill -TERM "$SIM_PID"          # the simulator saves its flash on the way out
    wait "$SIM_PID" || true
  fi
  SIM_PID=""
}
trap stop_phone EXIT

# $1: a name for the log, $2: the phone's state folder; the rest: more
# qnvsim options.
start_phone() {
  local name="$1" state="$2"; shift 2
  "$BIN/sim/qnvsim" --link "$PORT_LINK" --state "$state" --time-scale "$SCALE" --quiet "$@" \
      >"$WORK/qnvsim-$name.log" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 1 100); do               # up to 10 s for the phone's port to appear
    [ -e "$PORT_LINK" ] && return 0
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: qnvsim did not start:" >&2
  cat "$WORK/qnvsim-$name.log" >&2
  exit 1
}

echo "== Sample images"
"$BIN/tools/make_samples" --split-entire "$SAMPLES"

echo
echo "== UART cable at 921K: image set, calibration set, Rsrc1, manual NOR image"
start_phone uart "$STATE"
"$BIN/cli/qnvdl-cli" --port COM3 --port-map "COM3=$PORT_LINK" --cable uart --speed 921K \
    --time-scale "$SCALE" --no-progress \
    start \
    download "imgset=$SAMPLES/imgset.img" \
    download "calset=$SAMPLES/calset.img" \
    download "rsrc1=$SAMPLES/rsrc1.rc1" \
    download "nor@0x1800000=$SAMPLES/manual_nor.img" \
    disconnect
stop_phone

echo
echo "== The phone's USB port at 921K: Rsrc2, manual NAND image"
start_phone usb "$STATE" --usb
"$BIN/cli/qnvdl-cli" --port COM3 --port-map "COM3=$PORT_LINK" --cable usb --speed 921K \
    --time-scale "$SCALE" --no-progress \
    start \
    download "rsrc2=$SAMPLES/rsrc2.rc2" \
    download "nand@0x1500000=$SAMPLES/manual_nand.img" \
    disconnect
stop_phone

echo
echo "== The phone's file system: a folder packed with pack-fs, built file by file over UART"
# make_samples wrote the folder fs_tree and its pair; pack-fs makes the same pair.
FS_WORK="$WORK/fs"
FS_EXPORT="$WORK/phone-fs-export"
mkdir -p "$FS_WORK"
"$BIN/cli/qnvdl-cli" pack-fs "$SAMPLES/fs_tree" "$FS_WORK/fs.hvz" \
    --version "QM48XA FS 1.00" --release "SAMPLE-0001"
cmp "$FS_WORK/fs.hvz" "$SAMPLES/fs.hvz" && cmp "$FS_WORK/fs.cfg" "$SAMPLES/fs.cfg"
start_phone fs "$STATE" --export "$FS_EXPORT"
"$BIN/cli/qnvdl-cli" --port COM3 --port-map "COM3=$PORT_LINK" --cable uart --speed 921K \
    --time-scale "$SCALE" --no-progress \
    start \
    download "fs=$FS_WORK/fs.hvz" \
    disconnect
stop_phone

echo
echo "== A second phone over USB: the entire-flash image (329 NAND blocks with spare bytes)"
STATE_ENTIRE="$WORK/phone-state-entire"
mkdir -p "$STATE_ENTIRE"
start_phone entire "$STATE_ENTIRE" --usb
"$BIN/cli/qnvdl-cli" --port COM3 --port-map "COM3=$PORT_LINK" --cable usb --speed 921K \
    --time-scale "$SCALE" --no-progress \
    start \
    download "entire=$SAMPLES/entire_flash.dmp" \
    disconnect | grep --line-buffered -v "^    0 x "   # one line per block: left out here
stop_phone

echo
echo "== A third phone over UART: the boot-loader area erased, then NOR + NAND with the file system"
# A copy of the first phone, Rsrc2 and the manual NAND image included. The
# sequence writes the image set, the calibration set, erases the NAND flash,
# writes Rsrc1 and builds the file system; it never writes Rsrc2.
STATE_SEQ="$WORK/phone-state-sequence"
SEQ_EXPORT="$WORK/phone-fs-export-sequence"
rm -rf "$STATE_SEQ"
cp -r "$STATE" "$STATE_SEQ"
# An old boot loader in the copy's NOR area 0 .. 0xFFFF, for the erase to clear.
head -c 65536 "$SAMPLES/manual_nor.img" | dd of="$STATE_SEQ/nor.bin" conv=notrunc status=none
start_phone sequence "$STATE_SEQ" --export "$SEQ_EXPORT"
"$BIN/cli/qnvdl-cli" --port COM3 --port-map "COM3=$PORT_LINK" --cable uart --speed 921K \
    --time-scale "$SCALE" --no-progress --yes \
    --imgset "$SAMPLES/imgset.img" --calset "$SAMPLES/calset.img" --include-calset \
    --rsrc1 "$SAMPLES/rsrc1.rc1" --fs "$FS_WORK/fs.hvz" \
    start \
    erase bootloader \
    start \
    download nor+nand \
    disconnect
stop_phone

echo
echo "== INFO of the image set"
"$BIN/cli/qnvdl-cli" info "imgset=$SAMPLES/imgset.img" 2>&1

echo
echo "== The phone's flash against the samples"
failed=0
while read -r file flash offset address length; do
  case "$file" in
    ''|'#'*) continue ;;
    entire_flash.*) states="$STATE_ENTIRE" ;;   # the second phone
    imgset.*|calset.*|rsrc1.*) states="$STATE $STATE_SEQ" ;;  # the third phone too
    *) states="$STATE" ;;
  esac
  for state in $states; do
    case "$flash" in
      nor) image="$state/nor.bin" ;;
      nand) image="$state/nand.bin" ;;
      spare) image="$state/spare.bin" ;;       # 4096 spare bytes per NAND erase block
      *) continue ;;                           # the .dmp itself: checked through its two parts
    esac
    phone="first"
    [ "$state" = "$STATE_ENTIRE" ] && phone="second"
    [ "$state" = "$STATE_SEQ" ] && phone="third"
    if cmp -s -n "$length" -i "$offset:$((address))" "$SAMPLES/$file" "$image"; then
      printf '  OK    %-18s %-5s %10s  %8d bytes  (%s phone)\n' "$file" "$flash" "$address" "$length" "$phone"
    else
      printf '  DIFF  %-18s %-5s %10s  %8d bytes  (%s phone)\n' "$file" "$flash" "$address" "$length" "$phone"
      failed=1
    fi
  done
done <"$SAMPLES/samples.txt"

# The third phone: its boot-loader area (NOR 0 .. 0xFFFF) erased, and no
# Rsrc2 (the NAND erase cleared it, the sequence does not write it).
erased_bytes() { head -c "$1" /dev/zero | tr '\0' '\377'; }
if cmp -s -n 65536 <(erased_bytes 65536) "$STATE_SEQ/nor.bin"; then
  echo "  OK    boot-loader area   nor          0x0     65536 bytes erased  (third phone)"
else
  echo "  DIFF  boot-loader area   nor          0x0     65536 bytes not erased  (third phone)"
  failed=1
fi
if cmp -s -n 65536 -i "0:$((0xB10000))" <(erased_bytes 65536) "$STATE_SEQ/nand.bin"; then
  echo "  OK    Rsrc2 area         nand    0xB10000     65536 bytes erased  (third phone)"
else
  echo "  DIFF  Rsrc2 area         nand    0xB10000     65536 bytes written  (third phone)"
  failed=1
fi


echo
echo "== The phone's file system against the folder (diff -r)"
# The simulator marks its export folder with one file of its own.
for export in "$FS_EXPORT" "$SEQ_EXPORT"; do
  if diff -r -x .qnvsim-export "$SAMPLES/fs_tree" "$export"; then
    echo "  OK    fs_tree            $(find "$SAMPLES/fs_tree" -type f | wc -l) files," \
         "$(find "$SAMPLES/fs_tree" -mindepth 1 -type d | wc -l) folders  ($(basename "$export"))"
  else
    echo "  DIFF  fs_tree  ($(basename "$export"))"
    failed=1
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "demo: the phone's flash or file system differs from the samples" >&2
  exit 1
fi
echo
echo "demo: every sample is in the simulated phone's flash and file system"
