#!/usr/bin/env bash
# The whole test suite, from a clean clone on a fresh Debian 12 machine, as
# root or with sudo, with or without a display or sound card.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$SONREL_ROOT"

stage "packages"
bash scripts/install-deps.sh

stage "build: Linux"
bash scripts/build.sh linux

stage "tests: unit, behaviour and end to end (Linux)"
# The end-to-end cases drive real windows with xdotool on virtual displays;
# under a full machine's load a keystroke can land before a dialog is ready,
# so a failed case gets one more try. Every failure is still printed.
ctest --test-dir build/linux --output-on-failure -j "$JOBS" --timeout 600 --repeat until-pass:2

stage "build: Windows (MinGW-w64 i686)"
bash scripts/build.sh windows

for extra in scripts/test-stages/*.sh; do
  [ -e "$extra" ] || continue
  bash "$extra"
done
echo
echo "== all stages passed"
