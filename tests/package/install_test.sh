#!/usr/bin/env bash
# Unpacks the .deb into a temporary root (nothing is installed on the machine)
# and checks what a user gets: the programs run, the libraries resolve, the
# package names its dependencies, and the desktop file, icons, man pages,
# completion and udev rules are in place and valid.
# Usage: tests/package/install_test.sh PACKAGE.deb
set -uo pipefail
deb=${1:?usage: install_test.sh PACKAGE.deb}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || { echo "cannot unpack $deb" >&2; exit 1; }

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    printf '%s\n' "$output" | sed 's/^/     /'
  fi
}

bin=$root/usr/bin
share=$root/usr/share

check "qnvdl-cli --version" bash -c "'$bin/qnvdl-cli' --version | grep -qx 'qnvdl-cli [0-9.]* (QNV-QM48 Downloader)'"
check "qnvsim --help" bash -c "'$bin/qnvsim' --help | head -1 | grep -qx 'Usage: qnvsim \[options\]'"
check "qnvdl is installed" test -x "$bin/qnvdl"
check "qnvdl --version without a display" bash -c \
  "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '$bin/qnvdl' --version | grep -qx 'qnvdl [0-9.]* (QNV-QM48 Downloader)'"
check "every library resolves" bash -c "! ldd '$bin/qnvdl' '$bin/qnvdl-cli' '$bin/qnvsim' | grep 'not found'"
check "programs are stripped" bash -c "! file -L '$bin/qnvdl-cli' | grep -q 'not stripped'"
check "dependencies from the libraries" bash -c \
  "dpkg-deb -f '$deb' Depends | grep -q 'libc6' && dpkg-deb -f '$deb' Depends | grep -q 'libqt6widgets6' && dpkg-deb -f '$deb' Depends | grep -q 'zlib1g' && dpkg-deb -f '$deb' Depends | grep -q 'libudev1'"
check "desktop file is valid" desktop-file-validate "$share/applications/qnvdl.desktop"
check "desktop file names the program and icon" bash -c \
  "grep -qx 'Exec=qnvdl' '$share/applications/qnvdl.desktop' && grep -qx 'Icon=qnvdl' '$share/applications/qnvdl.desktop'"
for size in 16 22 24 32 48 64 128 256; do
  check "icon ${size}x${size}" bash -c \
    "file '$share/icons/hicolor/${size}x${size}/apps/qnvdl.png' | grep -q 'PNG image data, $size x $size'"
done
check "scalable icon" bash -c "grep -q '<svg' '$share/icons/hicolor/scalable/apps/qnvdl.svg'"
for page in qnvdl qnvdl-cli qnvsim; do
  check "man page $page" bash -c "zcat '$share/man/man1/$page.1.gz' | grep -q '^\.TH'"
done
if command -v groff >/dev/null; then
  check "man pages format without warnings" bash -c \
    "for p in '$share'/man/man1/*.1.gz; do zcat \"\$p\" | groff -man -Tutf8 -ww -z 2>&1 | grep . && exit 1; done; exit 0"
fi
check "bash completion completes the cable" bash -c \
  "source '$share/bash-completion/completions/qnvdl-cli'; COMP_WORDS=(qnvdl-cli --cable ''); COMP_CWORD=2; _qnvdl_cli; [[ \"\${COMPREPLY[*]}\" == 'uart usb' ]]"
check "bash completion completes an item" bash -c \
  "source '$share/bash-completion/completions/qnvdl-cli'; COMP_WORDS=(qnvdl-cli start download rs); COMP_CWORD=3; _qnvdl_cli 2>/dev/null; [[ \"\${COMPREPLY[*]}\" == 'rsrc1= rsrc2=' ]]"
rules=$root/usr/lib/udev/rules.d/60-qnvdl-serial.rules
check "udev rule sets FTDI latency timers to 1 ms" \
  grep -qxF 'ACTION=="add", SUBSYSTEM=="usb-serial", DRIVER=="ftdi_sio", ATTR{latency_timer}="1"' "$rules"
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  check "udev rules pass udevadm verify" udevadm verify "$rules"
fi

echo "package: $passed passed, $failed failed"
((failed == 0))
