#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. Safe to run again.
# Usage: scripts/install-deps.sh [windows]   (windows: also the cross
# toolchain, Wine and NSIS for the windows preset and its package)
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config clang-format clang libclang-rt-14-dev
  libudev-dev umockdev libumockdev-dev
  qt6-base-dev libgl-dev
  libsimpleini-dev zlib1g-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core fonts-nanum
  dpkg-dev desktop-file-utils file groff-base
  xvfb xdotool
)
if [ "${1:-}" = windows ]; then
  PACKAGES+=(
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest
    wine wine64 nsis zip unzip
  )
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
