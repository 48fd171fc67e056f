#!/usr/bin/env bash
# The real Windows programs under Wine: its own stage, as it installs a few
# hundred MB of packages on a fresh machine.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
stage "Windows programs under Wine (smoke test, playback)"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  apt_updated=0
fi
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  as_root apt-get update -q
  apt_updated=1
fi
ensure_packages wine wine32:i386 openbox fonts-vlgothic xvfb xdotool x11-utils imagemagick unzip locales python3 \
  fluidsynth fluid-soundfont-gm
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
# The tests' own helpers (a reader of list boxes, the recording MIDI
# driver) come from the build, not the archive.
helpers=build/windows/tests/system/wine
for file in list_item.exe midi_recorder.dll; do
  if [ ! -s "$helpers/$file" ]; then
    echo "FAIL: the Windows build made no $helpers/$file" >&2
    exit 1
  fi
  if unzip -l "$archive" | grep -qi "$file"; then
    echo "FAIL: $(basename "$archive") holds the test helper $file" >&2
    exit 1
  fi
done
status=0
bash tests/system/wine/smoke.sh "$folder" "$helpers" || status=1
bash tests/system/wine/replace.sh "$helpers" || status=1
# Each playback case also on the Linux build (when it is there), compared.
linux_playback=build/linux/tests/system/wine/linux_playback
[ -x "$linux_playback" ] || linux_playback=""
bash tests/system/wine/playback.sh "$folder" "$helpers" $linux_playback || status=1
exit "$status"
