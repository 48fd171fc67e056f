#!/usr/bin/env bash
# Builds the Linux programs and tests (build/linux) and the Windows programs
# (build/windows, 32-bit MinGW-w64). Usage: scripts/build.sh [linux|windows|all]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
what="${1:-all}"
cd "$SONREL_ROOT"
if [ "$what" = linux ] || [ "$what" = all ]; then
  cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/linux -j "$JOBS"
fi
if [ "$what" = windows ] || [ "$what" = all ]; then
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$SONREL_ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows -j "$JOBS"
fi
