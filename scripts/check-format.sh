#!/usr/bin/env bash
# Fails when a C++ file of the tree (tracked, or new and not ignored) is not
# formatted as .clang-format says. Usage: scripts/check-format.sh [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then
  files=("$@")
else
  mapfile -t files < <({ git ls-files; git ls-files --others --exclude-standard; } |
    grep -E '\.(cpp|h)$' | sort -u)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
((${#existing[@]})) || exit 0
if ! clang-format --dry-run --Werror "${existing[@]}"; then
  echo "Badly formatted files: run clang-format -i on the files named above." >&2
  exit 1
fi
