#!/usr/bin/env bash
# Unpacks the .deb into a temporary root (nothing is installed on the machine)
# and checks what a user gets: the programs run, the libraries resolve, the
# package names its dependencies, home page and font, the desktop file, icons,
# man pages, completion, udev rules, copyright and changelog are in place and
# valid, and the man page's example against the simulator downloads the
# sample image set with the unpacked programs.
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
# Each adapter's port: group dialout, the seat's user, no modem manager.
adapter_rule() {  # adapter_rule VENDOR:PRODUCT RULES
  local vendor=${1%:*} product=${1#*:} line want
  while IFS= read -r line; do
    [[ $line == "#"* ]] && continue
    [[ $line == *'SUBSYSTEM=="tty"'* && $line == *"ATTRS{idVendor}==\"$vendor\""* ]] || continue
    [[ $line =~ ATTRS\{idProduct\}==\"([^\"]*)\" ]] || continue
    [[ "|${BASH_REMATCH[1]}|" == *"|$product|"* ]] || continue
    for want in 'GROUP="dialout"' 'MODE="0660"' 'TAG+="uaccess"' 'ENV{ID_MM_DEVICE_IGNORE}="1"'; do
      [[ $line == *"$want"* ]] || { echo "no $want: $line"; return 1; }
    done
    return 0
  done <"$2"
  echo "no rule for $1"
  return 1
}
for id in 0403:6001 0403:6010 0403:6014 0403:6015 10c4:ea60 1a86:7523 067b:2303; do
  check "udev rule gives the $id adapter's port to the operator" adapter_rule "$id" "$rules"
done
# Every rule line is KEY[{attr}]OP"value" pairs joined by ", ", as udev reads
# them (udevadm verify, where there is one, checks more).
well_formed_rules() {  # well_formed_rules RULES
  local n=0 line rest
  local pair='^[A-Z_]+(\{[A-Za-z0-9_]+\})?(==|!=|=|\+=|-=|:=)"[^"]*"(, |$)'
  while IFS= read -r line; do
    n=$((n + 1))
    [[ -z $line || $line == "#"* ]] && continue
    rest=$line
    while [[ -n $rest ]]; do
      [[ $rest =~ $pair ]] || { echo "line $n: $line"; return 1; }
      rest=${rest:${#BASH_REMATCH[0]}}
    done
  done <"$1"
}
check "udev rule lines are well formed" well_formed_rules "$rules"
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  check "udev rules pass udevadm verify" udevadm verify "$rules"
fi

doc=$share/doc/qnvdl
version=$(dpkg-deb -f "$deb" Version)
check "home page" bash -c "dpkg-deb -f '$deb' Homepage | grep -qx 'https://[a-z0-9.-]*/*'"
check "recommends a font with Korean glyphs" bash -c "dpkg-deb -f '$deb' Recommends | grep -q 'fonts-nanum'"
check "copyright in the machine-readable format" bash -c \
  "head -1 '$doc/copyright' | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' && grep -qx 'Files: \*' '$doc/copyright'"
# A License line with text under it is whole; a bare short name needs a
# stand-alone paragraph with the text.
licence_texts() {  # licence_texts COPYRIGHT
  awk '/^License: / { name = substr($0, 10); if ((getline more) > 0 && more ~ /^ /) whole[name] = 1; else named[name] = 1 }
       END { for (n in named) if (!(n in whole)) { print "no text for " n; bad = 1 } exit bad }' "$1"
}
check "copyright: every licence named has its text" licence_texts "$doc/copyright"
check "changelog.Debian.gz is compressed without a name or time" bash -c \
  "gzip -t '$doc/changelog.Debian.gz' && ! file '$doc/changelog.Debian.gz' | grep -q 'was '"
check "changelog.Debian.gz opens with the package's version" bash -c \
  "zcat '$doc/changelog.Debian.gz' | head -1 | grep -qx 'qnvdl ($version) [a-z-]*; urgency=[a-z]*'"
if command -v dpkg-parsechangelog >/dev/null; then
  check "changelog.Debian.gz parses" bash -c \
    "zcat '$doc/changelog.Debian.gz' > '$root/changelog' && [[ \$(dpkg-parsechangelog -l '$root/changelog' -S Version) == '$version' ]]"
fi

# The README's links to its pages lead to the pages installed beside it.
readme_pages() {  # readme_pages DOC
  local pages target missing=0
  pages=$(grep -o '](docs/[^)#]*' "$1/README.md" | cut -c3- | sort -u)
  [[ -n $pages ]] || { echo "the README links no page"; return 1; }
  for target in $pages docs/window.png; do
    [[ -f $1/$target ]] || { echo "missing $target"; missing=1; }
  done
  return $missing
}
check "the README's pages are installed beside it" readme_pages "$doc"

# The man pages' example without a phone, run as written with the unpacked
# programs, in a folder of its own and with the port's link there too.
example=(
  "qnvsim --make-samples samples"
  "qnvsim --link /tmp/phone --time-scale 0.05 &"
  "qnvdl-cli --port /tmp/phone --time-scale 0.05 --speed 921K start download imgset=samples/imgset.img disconnect"
)
# The lines of a man page as a reader sees them in an example: '\-' and '\e'
# unescaped, continued lines joined.
shows_example() {  # shows_example PAGE.gz LINE...
  local text line
  text=$(zcat "$1" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g' | sed -e ':a' -e '/\\$/{N;s/ *\\\n */ /;ba}')
  shift
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$text" || { echo "missing: $line"; return 1; }
  done
}
for page in qnvdl-cli qnvsim; do
  check "$page man page shows the simulator example" \
    shows_example "$share/man/man1/$page.1.gz" "${example[@]}"
done
run_example() {
  local work=$root/example
  mkdir -p "$work" && cd "$work" || return 1
  local -a lines=("${example[@]//\/tmp\/phone/$work/phone}")
  local -a make_samples=(${lines[0]}) simulator=(${lines[1]% &}) download=(${lines[2]})
  PATH=$bin:$PATH "${make_samples[@]}" || return 1
  PATH=$bin:$PATH "${simulator[@]}" >simulator.log 2>&1 &
  local sim=$!
  for _ in $(seq 200); do [[ -e $work/phone ]] && break; sleep 0.1; done
  PATH=$bin:$PATH timeout 300 "${download[@]}" >download.log 2>&1
  local status=$?
  kill "$sim"
  wait "$sim"
  cat download.log
  echo "qnvdl-cli exit status $status"
  ((status == 0)) && grep -q '^ *Download  Completed' download.log
}
check "the simulator example downloads the sample image set" run_example

echo "package: $passed passed, $failed failed"
((failed == 0))
