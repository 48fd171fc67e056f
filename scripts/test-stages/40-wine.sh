#!/usr/bin/env bash
# The real Windows programs under Wine: its own stage, as it installs a few
# hundred MB of packages on a fresh machine.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
stage "Windows programs under Wine (smoke test)"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  apt_updated=0
fi
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  as_root apt-get update -q
  apt_updated=1
fi
ensure_packages wine wine32:i386 openbox fonts-vlgothic xvfb xdotool x11-utils imagemagick locales
bash tests/wine/smoke.sh build/windows/apps
