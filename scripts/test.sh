#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: scripts/test.sh [preset]   (default, asan, tsan or windows; default: default)
# windows: the Windows build's tests under Wine, then the same jobs from the
# Windows and the Linux command line against the simulated phone.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if [ "$preset" = windows ]; then
  bash scripts/install-deps.sh windows
  cmake --preset default >/dev/null
  cmake --build --preset default --target qnvdl-cli qnvsim make_samples
  cmake --preset windows >/dev/null
  cmake --build --preset windows
  bash tests/windows/wine_prefix.sh
  ctest --preset windows
  exec bash tests/windows/wine_e2e_test.sh build/default build/windows
fi
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"
