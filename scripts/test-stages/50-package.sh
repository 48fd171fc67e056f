#!/usr/bin/env bash
# The Debian package: built from the install rules, checked with lintian,
# AppStream and desktop-file-utils, installed with apt, its programs run from
# /usr/bin, then purged, so the later stages find the machine as it was.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
stage "Debian package: build, lintian, install, run, purge"
# file-mimeinfo and GIO: the generic and GNOME ways xdg-mime finds a type;
# librsvg2-bin draws the icons at panel sizes; ja_JP.UTF-8 for the chooser.
ensure_packages dpkg-dev lintian appstream desktop-file-utils xdg-utils shared-mime-info \
  libfile-mimeinfo-perl libglib2.0-bin file binutils \
  xvfb xdotool imagemagick sox librsvg2-bin
ensure_locale ja_JP.UTF-8
bash scripts/build.sh package
# The close box the players are closed with comes from the tests' support.
closer=build/linux/tests/support/sonrel_close_window
if [ ! -x "$closer" ]; then
  cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/linux -j "$JOBS" --target sonrel_close_window
fi
# sonrel_v2's window as the end-to-end test kept it in this build tree, or
# as it is kept in docs/ when that test has not run here.
reference=build/linux/tests/system/e2e/pictures/sonrel_v2.png
[ -s "$reference" ] || reference=docs/sonrel_v2.png
debs=(build/package/sonrel_*.deb)
# The check installs the package machine-wide and makes the user
# sonrel-check: two runs on one machine (two clones) take turns here, on a
# lock that is machine-wide on purpose.
as_root flock -w 3600 /run/lock/sonrel-package-check.lock bash tests/system/package/check.sh "${debs[0]}" build/package/apps "$SONREL_ROOT/$closer" \
  "$SONREL_ROOT/$reference"
