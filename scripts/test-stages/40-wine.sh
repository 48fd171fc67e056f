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
ensure_packages wine wine32:i386 openbox fonts-vlgothic xvfb xdotool x11-utils imagemagick unzip locales
# The programs as a user gets them: the archive unpacked into a fresh
# folder (smoke.sh makes a fresh prefix of its own).
archive="$(ls build/windows/sonrel-*-win32.zip 2>/dev/null | head -1 || true)"
if [ -z "$archive" ]; then
  echo "FAIL: the Windows build made no sonrel-<version>-win32.zip" >&2
  exit 1
fi
unpacked="$(mktemp -d /tmp/sonrel-win32-zip.XXXXXX)"
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$archive" -d "$unpacked"
folder="$unpacked/$(basename "$archive" .zip)"
for file in sonrel_v2.exe sonrel_dm.exe sonrel_list.exe README.txt; do
  if [ ! -s "$folder/$file" ]; then
    echo "FAIL: $(basename "$archive") has no $(basename "$folder")/$file" >&2
    exit 1
  fi
done
echo "ok: $(basename "$archive") holds the three programs and README.txt"
# The smoke test's own helper (it reads a list box from outside) comes
# from the build, not the archive.
bash tests/system/wine/smoke.sh "$folder" build/windows/tests/system/wine
