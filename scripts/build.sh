#!/usr/bin/env bash
# Builds the Linux programs and tests (build/linux) and the Windows programs
# (build/windows, 32-bit MinGW-w64) with its zip archive, the same for 64-bit
# Windows (build/windows64, no archive: the Wine stage's tables where the
# kernel runs no 32-bit programs), or the Debian package (build/package).
# Usage: scripts/build.sh [linux|windows|windows64|package|all]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
what="${1:-all}"
cd "$SONREL_ROOT"
if [ "$what" = linux ] || [ "$what" = all ]; then
  # The programs and every test (scripts/start.sh builds only the programs).
  bash scripts/install-deps.sh build
  ensure_packages libgtest-dev libgmock-dev
  cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
  cmake --build build/linux -j "$JOBS"
fi
if [ "$what" = windows ] || [ "$what" = all ]; then
  ensure_packages cmake g++-mingw-w64-i686 mingw-w64-i686-dev
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$SONREL_ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows -j "$JOBS"
  # sonrel-<version>-win32.zip: the programs and their read-me, no installer.
  (cd build/windows && cpack -G ZIP -B "$SONREL_ROOT/build/windows" >/dev/null)
  ls build/windows/sonrel-*-win32.zip
fi
if [ "$what" = windows64 ]; then
  # The same sources and tests' helpers at the other width; the product
  # stays the 32-bit archive.
  ensure_packages cmake g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
  cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE="$SONREL_ROOT/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows64 -j "$JOBS"
fi
if [ "$what" = package ]; then
  # The programs as Debian builds its own: the distribution's hardening
  # flags, no tests, only what the programs reach linked in; CPack strips
  # them into sonrel_<version>-1_<arch>.deb.
  # dpkg-dev: the flags and dpkg-shlibdeps; CPack finds the programs with file.
  bash scripts/install-deps.sh build
  ensure_packages dpkg-dev file
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  # CMake takes no CPPFLAGS of its own (it carries _FORTIFY_SOURCE).
  cmake -S . -B build/package -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DSONREL_PACKAGE=ON \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" \
    -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
  cmake --build build/package -j "$JOBS" --target sonrel_v2 sonrel_dm sonrel_list sonrel_docs \
    demo_songs_installed
  rm -f build/package/sonrel_*.deb
  (cd build/package && cpack -G DEB -B "$SONREL_ROOT/build/package" >/dev/null)
  ls build/package/sonrel_*.deb
fi
