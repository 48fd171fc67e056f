#!/usr/bin/env bash
# Installs what building, running and testing the suite needs on Debian 12.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# The last line: songs of free music that nobody here wrote (tests/system/real_songs
# plays them from where the packages put them) and FluidSynth's own player,
# whose render they are compared with.
ensure_packages \
  build-essential cmake pkg-config git ca-certificates \
  libgtest-dev libgmock-dev googletest \
  libgtk-3-dev libfluidsynth-dev libjack-jackd2-dev \
  fluid-soundfont-gm timgm6mb-soundfont fonts-ipafont-gothic fontconfig \
  xvfb xauth xdotool x11-utils x11-xkb-utils imagemagick sox openbox weston \
  g++-mingw-w64-i686 mingw-w64-i686-dev \
  clang libclang-rt-14-dev valgrind \
  fluidsynth freedink-data simutrans-data
# The slow disk of the save tests and bench: a FUSE pass-through of our own.
ensure_packages fuse3 libfuse3-dev
