#!/usr/bin/env bash
# Writes a picture of the operator window (as it looks after start-up) to
# docs/window.png, or to the file given. Needs no display.
# Usage: scripts/screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/window.png}"
build="build/screenshot"
bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQNV_BUILD_TESTS=OFF -DQNV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target qnvdl-screenshot -j2
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen "$build/app/qnvdl-screenshot" "$out"
echo "wrote $out"
