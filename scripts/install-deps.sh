#!/usr/bin/env bash
# Installs what the suite needs on Debian 12, by what is to be done:
#   build  the compiler and the libraries the programs build against;
#   run    that, what the programs need to run (soundfonts, the panel's
#          fonts) and what scripts/start.sh runs them with on a machine
#          without a display (Xvfb, xdotool, ImageMagick, SoX);
#   all    that and the test tool chain: GoogleTest, a window manager and a
#          Wayland compositor, MinGW-w64, clang and valgrind, the AT-SPI bus
#          and registry with pyatspi, the Orca screen reader with
#          speech-dispatcher (its dummy output: no sound card), the songs of
#          the real-song tests, and the ja_JP.UTF-8 locale (the default).
# Usage: scripts/install-deps.sh [build|run|all]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
what="${1:-all}"
case "$what" in
  build | run | all) ;;
  *)
    echo "usage: scripts/install-deps.sh [build|run|all]" >&2
    exit 2
    ;;
esac

ensure_packages build-essential cmake pkg-config libgtk-3-dev libfluidsynth-dev libjack-jackd2-dev
[ "$what" = build ] && exit 0

ensure_packages fluid-soundfont-gm timgm6mb-soundfont fonts-ipafont-gothic fontconfig \
  xvfb xauth xdotool x11-utils x11-xkb-utils imagemagick sox
[ "$what" = run ] && exit 0

# The last line: songs of free music that nobody here wrote (tests/system/real_songs
# plays them from where the packages put them) and FluidSynth's own player,
# whose render they are compared with.
ensure_packages git ca-certificates libgtest-dev libgmock-dev googletest openbox weston \
  g++-mingw-w64-i686 mingw-w64-i686-dev \
  clang libclang-rt-14-dev valgrind locales \
  dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0 orca speech-dispatcher \
  fluidsynth freedink-data simutrans-data
# The slow disk of the save tests and bench: a FUSE pass-through of our own.
ensure_packages fuse3 libfuse3-dev

# The file chooser's test under Japanese needs the locale generated.
ensure_locale ja_JP.UTF-8
