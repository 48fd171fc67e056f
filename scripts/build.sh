#!/usr/bin/env bash
# Builds the Linux programs and tests (build/linux) and the Windows programs
# (build/windows, 32-bit MinGW-w64) with its zip archive, the same for 64-bit
# Windows (build/windows64, no archive: the Wine stage's tables where the
# kernel runs no 32-bit programs), the Debian package (build/package), or a
# test stage's tree: the sanitizers' (build/asan, build/tsan) and the fuzz
# targets' (build/fuzz, optionally only the targets named).
# "ahead TREE..." builds those trees one after another at idle priority: the
# whole suite (scripts/test.sh) starts it beside its first tests, so that the
# later stages find their trees built; each tree's build holds a lock, so a
# stage's own build waits for it and then has nothing left to do.
# Usage: scripts/build.sh [linux|windows|windows64|package|asan|tsan|all]
#        scripts/build.sh fuzz [TARGET...]
#        scripts/build.sh ahead TREE...
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
what="${1:-all}"
cd "$SONREL_ROOT"

build_linux() {
  # The programs and every test (scripts/start.sh builds only the programs).
  bash scripts/install-deps.sh build
  ensure_packages libgtest-dev libgmock-dev
  # Line tables only (-g1): backtraces, valgrind and gdb's stack still name
  # file and line, and the build takes a quarter less time than with -g.
  cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build build/linux -j "$JOBS"
}
build_windows() {
  ensure_packages cmake g++-mingw-w64-i686 mingw-w64-i686-dev
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$SONREL_ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows -j "$JOBS"
  # sonrel-<version>-win32.zip: the programs and their read-me, no installer.
  (cd build/windows && cpack -G ZIP -B "$SONREL_ROOT/build/windows" >/dev/null)
  ls build/windows/sonrel-*-win32.zip
}
build_windows64() {
  # The same sources and tests' helpers at the other width; the product
  # stays the 32-bit archive.
  ensure_packages cmake g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
  cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE="$SONREL_ROOT/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows64 -j "$JOBS"
}
build_package() {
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
}
build_asan() {
  bash scripts/install-deps.sh build
  ensure_packages libgtest-dev libgmock-dev
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSONREL_SANITIZE=address,undefined >/dev/null
  cmake --build build/asan -j "$JOBS"
}
build_tsan() {
  bash scripts/install-deps.sh build
  ensure_packages libgtest-dev libgmock-dev
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DSONREL_SANITIZE=thread >/dev/null
  # The executables labelled "threads" (tests/CMakeLists.txt): the DirectMusic
  # engine's own tests and the faults that sonrel_dm meets, which run the
  # window thread against the engine's notification thread, and the kernel's,
  # whose file and handle cases read, close and wait on handles from two
  # threads. Only they are built here; sonrel_threads_tests depends on them.
  cmake --build build/tsan -j "$JOBS" --target sonrel_threads_tests
}
build_fuzz() {
  # With clang: libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
  local targets=("$@") target
  [ ${#targets[@]} -gt 0 ] || targets=("${fuzz_targets[@]}")
  ensure_packages clang libclang-rt-14-dev
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DSONREL_FUZZ=ON -DSONREL_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
  for target in "${targets[@]}" make_demo_songs; do
    if ! cmake --build build/fuzz -j "$JOBS" --target "$target" >"build/fuzz/$target.build.log" 2>&1; then
      echo "fuzz: $target does not build:"
      tail -20 "build/fuzz/$target.build.log"
      return 1
    fi
  done
}

case "$what" in
  linux | windows | windows64 | package | asan | tsan) tree_locked "$what" "build_$what" ;;
  fuzz) tree_locked fuzz build_fuzz "${@:2}" ;;
  all)
    tree_locked linux build_linux
    tree_locked windows build_windows
    ;;
  ahead)
    # Idle priority: the tests running beside it keep every cycle they ask
    # for, the builds take only what is left. A tree that fails here is
    # built again by its own stage, which shows why.
    for tree in "${@:2}"; do
      echo "== building $tree ahead of its stage"
      if chrt --idle 0 nice -n 19 bash "$SONREL_ROOT/scripts/build.sh" "$tree"; then
        echo "== $tree built"
      else
        echo "== $tree did not build here; its stage builds it again"
      fi
    done
    rm -f "$SONREL_ROOT/build/.ahead.pid"
    ;;
  *)
    echo "usage: scripts/build.sh [linux|windows|windows64|package|asan|tsan|fuzz|all|ahead TREE...]" >&2
    exit 2
    ;;
esac
