#!/usr/bin/env bash
# The Debian package: built from the install rules, checked with lintian,
# AppStream and desktop-file-utils, installed with apt, its programs run from
# /usr/bin, then purged, so the later stages find the machine as it was.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
stage "Debian package: build, lintian, install, run, purge"
# file-mimeinfo and GIO: the generic and GNOME ways xdg-mime finds a type.
ensure_packages dpkg-dev lintian appstream desktop-file-utils xdg-utils shared-mime-info \
  libfile-mimeinfo-perl libglib2.0-bin file binutils \
  xvfb xdotool imagemagick sox
bash scripts/build.sh package
# The close box the players are closed with comes from the tests' support.
closer=build/linux/tests/support/sonrel_close_window
if [ ! -x "$closer" ]; then
  cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/linux -j "$JOBS" --target sonrel_close_window
fi
debs=(build/package/sonrel_*.deb)
as_root bash tests/system/package/check.sh "${debs[0]}" build/package/apps "$SONREL_ROOT/$closer"
