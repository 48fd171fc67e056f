#!/usr/bin/env bash
# The list writer's replacement failures on the system's own file calls
# (Wine): replace_failures.exe stands in for a ReplaceFile that fails
# part-way (1176, 1177) or refuses, each with and without a move that works
# afterwards. A console program: no display, a fresh prefix of its own.
# Usage: tests/system/wine/replace.sh HELPER_DIR (holds replace_failures.exe).
set -uo pipefail
helper_dir="$(cd "$1" && pwd)"
if [ ! -s "$helper_dir/replace_failures.exe" ]; then
  echo "FAIL: no $helper_dir/replace_failures.exe"
  exit 1
fi
work="$(mktemp -d /tmp/sonrel-wine-replace.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "${BASH_SOURCE[0]}")/wine_width.sh"
cleanup() {
  local status=$?
  wineserver -k >/dev/null 2>&1 || true
  if [ "$status" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work/lists"
if ! wine wineboot -i >"$work/wineboot.log" 2>&1; then
  echo "FAIL: Wine could not set up its prefix (its output in $work/wineboot.log):"
  tail -5 "$work/wineboot.log"
  exit 1
fi
folder="Z:${work//\//\\}\\lists"
wine "$helper_dir/replace_failures.exe" "$folder" >"$work/out.txt" 2>"$work/err.txt"
status=$?
tr -d '\r' <"$work/out.txt"
if [ "$status" != 0 ]; then
  echo "FAIL: replace_failures.exe ended with $status (kept: $work)"
  cat "$work/err.txt"
  exit 1
fi
if ! grep -q '^ok: ' "$work/out.txt"; then
  echo "FAIL: replace_failures.exe ran no case (kept: $work)"
  exit 1
fi
