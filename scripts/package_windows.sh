#!/usr/bin/env bash
# The Windows package of qnvdl-cli from the windows preset: a zip and, with
# NSIS, an installer, both with the program, the README as text and the
# licences of what the program has linked in; then checks both under Wine.
# Usage: scripts/package_windows.sh   (reached as: scripts/package.sh windows)
# The packages land in build/windows/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target qnvdl-cli

version="$(sed -n 's/^project(qnvdl VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="qnvdl-cli-${version}-windows-x64"
out=build/windows/package
stage="$out/$name"
rm -rf "$out"
mkdir -p "$stage"

x86_64-w64-mingw32-strip -o "$stage/qnvdl-cli.exe" build/windows/cli/qnvdl-cli.exe
# Text files with Windows line ends, so Notepad shows them as they are.
to_crlf() { sed 's/\r$//; s/$/\r/' "$1"; }
to_crlf README.md >"$stage/README.txt"
{
  to_crlf packaging/windows/licences.txt
  # The licences of what is linked into the program, as Debian ships them
  # with the libraries it was built from.
  for doc in libz-mingw-w64-dev mingw-w64-x86-64-dev gcc-mingw-w64-base libsimpleini-dev \
    nlohmann-json3-dev; do
    printf '\r\n==== %s ====\r\n\r\n' "$doc"
    to_crlf "/usr/share/doc/$doc/copyright"
  done
} >"$stage/LICENSES.txt"

(cd "$out" && zip -qr "$name.zip" "$name")
if command -v makensis >/dev/null; then
  makensis -V2 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" \
    -DOUTFILE="$(realpath "$out")/$name-setup.exe" packaging/windows/qnvdl-cli.nsi
fi
bash tests/package/windows_install_test.sh "$out/$name.zip" "$out/$name-setup.exe"
