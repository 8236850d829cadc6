#!/usr/bin/env bash
# Makes the Wine prefix ($WINEPREFIX, else ~/.wine) where there is none yet:
# Wine makes it at its first start, which should happen once, before tests
# run side by side or anything is timed, and without the .NET and HTML
# engines it would offer to fetch.
set -euo pipefail
prefix="${WINEPREFIX:-$HOME/.wine}"
if [ ! -d "$prefix/dosdevices" ]; then
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
fi
mkdir -p "$prefix/dosdevices"
