#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz"), makes their seed corpora from
# make_samples and runs each for SECONDS (default 20) of one core.
#
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-20}"
BIN=build/fuzz
WORK="$BIN/corpus"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
rm -rf "$WORK"
mkdir -p "$WORK"
"$BIN/tools/make_samples" "$WORK/samples" >/dev/null
S="$WORK/samples"
mkdir -p "$WORK/section_image" "$WORK/build_information" "$WORK/content_list" \
         "$WORK/hex_text" "$WORK/ini"
cp "$S/imgset.img" "$S/calset.img" "$WORK/section_image/"
cp "$S/imgset.img" "$WORK/build_information/"
cp "$S/fs.cfg" "$WORK/content_list/"
printf '1800000' >"$WORK/hex_text/a"
printf '0x1500000' >"$WORK/hex_text/b"
printf 'FFFFFFFF' >"$WORK/hex_text/c"
printf '[QuokkaDL]\r\nUartPort=3\r\nContentListCodePage=CP1252\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n' \
    >"$WORK/ini/a"

found=0
for name in section_image build_information content_list hex_text ini; do
  mkdir -p "$WORK/$name.found"
  # Small files keep the image readers fast; build information needs 371 bytes.
  "$BIN/fuzz/${name}_fuzz" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=10 \
      -artifact_prefix="$WORK/$name.found/" "$WORK/$name" 2>"$WORK/$name.log" || {
    echo "$name: FOUND a fault, see $WORK/$name.log and $WORK/$name.found/" >&2
    found=1
    continue
  }
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$WORK/$name.log")
  cov=$(grep -o 'cov: [0-9]*' "$WORK/$name.log" | tail -1)
  echo "$name: ${runs:-?} runs in ${SECONDS_EACH} s, $cov, nothing found"
done
exit "$found"
