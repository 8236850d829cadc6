#!/usr/bin/env bash
# Checks the Windows packages under Wine: the zip unpacks to the program, the
# README and the licences, and the program answers --version and --help; the
# installer (when given and built) installs the same files and an
# uninstaller that takes them away again.
# Usage: tests/package/windows_install_test.sh PACKAGE.zip [SETUP.exe]
set -euo pipefail
zip_file="$(realpath "$1")"
setup="${2:-}"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
version="$(sed -n 's/^project(qnvdl VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
work="$(mktemp -d "${TMPDIR:-/tmp}/qnv-windows-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "windows package: $*" >&2
  exit 1
}

# $1: the folder that holds the installed or unpacked files.
check_files() {
  local dir="$1" out
  for f in qnvdl-cli.exe README.txt LICENSES.txt; do
    [ -f "$dir/$f" ] || fail "$f missing in $dir"
  done
  grep -q "Zlib\|zlib" "$dir/LICENSES.txt" || fail "LICENSES.txt lacks zlib's licence"
  grep -q "Runtime Library Exception" "$dir/LICENSES.txt" || fail "LICENSES.txt lacks the GCC runtime's"
  out="$(wine "$dir/qnvdl-cli.exe" --version 2>&1)" || fail "--version failed: $out"
  echo "$out" | grep -q "$version" || fail "--version does not say $version: $out"
  out="$(wine "$dir/qnvdl-cli.exe" --help 2>&1)" || fail "--help failed: $out"
  echo "$out" | grep -q "download ITEM=FILE" || fail "--help lacks the operations: $out"
  # Nothing but Windows' own DLLs: the program is whole on its own.
  if x86_64-w64-mingw32-objdump -p "$dir/qnvdl-cli.exe" | grep -i "DLL Name" |
    grep -qiv "kernel32\|user32\|winmm\|advapi32\|setupapi\|shell32\|ole32\|msvcrt\|api-ms-win\|ucrtbase\|ws2_32\|cfgmgr32"; then
    fail "qnvdl-cli.exe needs a DLL that is not Windows' own"
  fi
}

(cd "$work" && unzip -q "$zip_file")
check_files "$work/$(basename "$zip_file" .zip)"
echo "windows package: the zip holds a working qnvdl-cli.exe, the README and the licences"

if [ -n "$setup" ] && [ -f "$setup" ]; then
  target_dos='C:\qnv-install-test'
  target="$WINEPREFIX/drive_c/qnv-install-test"
  rm -rf "$target"
  wine "$setup" /S "/D=$target_dos" >/dev/null 2>&1 || fail "the installer failed"
  check_files "$target"
  [ -f "$target/uninstall.exe" ] || fail "no uninstaller"
  # The uninstaller copies itself away and returns at once; wait for it.
  wine "$target/uninstall.exe" /S "_?=$target_dos" >/dev/null 2>&1 || fail "the uninstaller failed"
  [ ! -e "$target/qnvdl-cli.exe" ] || fail "the uninstaller left qnvdl-cli.exe"
  rm -rf "$target"
  echo "windows package: the installer installs and uninstalls qnvdl-cli.exe"
fi
