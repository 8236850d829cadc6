#!/usr/bin/env bash
# Builds the .deb from the default build and checks that it installs and runs.
# Usage: scripts/package.sh   (the package lands in build/default/package/)
#        scripts/package.sh windows   (the zip and the installer for Windows:
#        scripts/package_windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = windows ]; then
  exec bash scripts/package_windows.sh
fi
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target qnvdl qnvdl-cli qnvsim man_pages package_changelog
rm -rf build/default/package
(cd build/default && cpack -G DEB)
shopt -s nullglob
debs=(build/default/package/qnvdl_*.deb)
if ((${#debs[@]} != 1)); then
  echo "package.sh: expected one qnvdl_*.deb in build/default/package" >&2
  exit 1
fi
bash tests/package/install_test.sh "${debs[0]}"
