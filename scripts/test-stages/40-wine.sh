#!/usr/bin/env bash
# The real Windows programs under Wine: its own stage, as it installs a few
# hundred MB of packages on a fresh machine. The tables run 32-bit, as the
# product is, where the kernel runs 32-bit programs; where it does not (or
# with SONREL_WINE_64=1) the programs and the tests' helpers are built for
# 64-bit Windows and run under 64-bit Wine. The archive checked is the
# 32-bit one either way.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
stage "Windows programs under Wine (smoke test, playback)"

# runs_32bit: scripts/common.sh.
if runs_32bit; then
  echo "== this machine runs 32-bit programs"
  width=32
else
  echo "== this machine runs no 32-bit programs (its kernel's 32-bit emulation is off)"
  width=64
fi
if [ "${SONREL_WINE_64:-0}" = 1 ] && [ "$width" = 32 ]; then
  echo "== SONREL_WINE_64=1: the tables run as where 32-bit programs do not"
  width=64
fi
echo "== the tables run under ${width}-bit Wine"
export SONREL_WINE_WIDTH=$width

if [ "$width" = 32 ]; then
  # wine32 is an i386 package: only where the kernel runs its loader (its
  # own post-install scripts fail elsewhere).
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    apt_updated=0
  fi
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    as_root apt-get -o DPkg::Lock::Timeout=900 update -q
    apt_updated=1
  fi
  wine_packages=(wine32:i386)
else
  wine_packages=(wine64)
fi
# binutils for the archive's PE headers, PulseAudio for sonrel_dm.exe's
# sound server.
ensure_packages wine "${wine_packages[@]}" binutils-mingw-w64-i686 openbox fonts-vlgothic xvfb xdotool x11-utils \
  imagemagick unzip locales python3 fluidsynth fluid-soundfont-gm pulseaudio
# The programs as a user gets them: the archive unpacked into a fresh
# folder (smoke.sh makes a fresh prefix of its own).
archive="$(ls build/windows/sonrel-*-win32.zip 2>/dev/null | head -1 || true)"
if [ -z "$archive" ]; then
  echo "FAIL: the Windows build made no sonrel-<version>-win32.zip" >&2
  exit 1
fi
unpacked="$(mktemp -d /tmp/sonrel-win32-zip.XXXXXX)"
stage_at_exit='rm -rf "$unpacked"'
unzip -q "$archive" -d "$unpacked"
folder="$unpacked/$(basename "$archive" .zip)"
for file in sonrel_v2.exe sonrel_dm.exe sonrel_list.exe README.txt; do
  if [ ! -s "$folder/$file" ]; then
    echo "FAIL: $(basename "$archive") has no $(basename "$folder")/$file" >&2
    exit 1
  fi
done
echo "ok: $(basename "$archive") holds the three programs and README.txt"
# 32-bit programs that need no DLL beside the system's.
system_dlls='^(kernel32|user32|gdi32|winmm|comdlg32|ole32|oleaut32|dsound|advapi32|shell32|msvcrt)\.dll$'
for file in sonrel_v2.exe sonrel_dm.exe sonrel_list.exe; do
  header="$(i686-w64-mingw32-objdump -p "$folder/$file")"
  if ! grep -q '^Magic[[:space:]]*010b[[:space:]]*(PE32)' <<<"$header"; then
    echo "FAIL: $file in $(basename "$archive") is not a 32-bit (PE32) program" >&2
    exit 1
  fi
  others="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)"
  if [ -n "$others" ]; then
    echo "FAIL: $file in $(basename "$archive") needs DLLs beside the system's: $others" >&2
    exit 1
  fi
done
echo "ok: the three programs are PE32 and import only system DLLs"
# The tests' own helpers (a reader of list boxes, the recording MIDI
# driver, the DirectMusic segment-end probe) come from the build, not the
# archive.
helper_files="list_item.exe midi_recorder.dll dm_segment_end.exe"
for file in $helper_files; do
  if unzip -l "$archive" | grep -qi "$file"; then
    echo "FAIL: $(basename "$archive") holds the test helper $file" >&2
    exit 1
  fi
done
helpers=build/windows/tests/system/wine
if [ "$width" = 64 ]; then
  # The same programs and helpers at 64 bits, laid out as the archive is
  # (the install rules make both).
  bash scripts/build.sh windows64
  folder="$unpacked/sonrel-win64"
  cmake --install build/windows64 --prefix "$folder" >/dev/null
  helpers=build/windows64/tests/system/wine
fi
for file in $helper_files; do
  if [ ! -s "$helpers/$file" ]; then
    echo "FAIL: the Windows build made no $helpers/$file" >&2
    exit 1
  fi
done
status=0
# The tables time what Wine plays: the builds ahead wait.
ahead_hold
bash tests/system/wine/smoke.sh "$folder" "$helpers" || status=1
bash tests/system/wine/replace.sh "$helpers" || status=1
# Each playback case also on the Linux build (when it is there), compared.
linux_playback=build/linux/tests/system/wine/linux_playback
[ -x "$linux_playback" ] || linux_playback=""
bash tests/system/wine/playback.sh "$folder" "$helpers" $linux_playback || status=1
ahead_release
exit "$status"
